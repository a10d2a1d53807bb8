// The compiled part of Asio's TLS streams; a unit of its own so that only programs that
// use TLS pull it in.
#include <boost/asio/ssl/impl/src.hpp>
