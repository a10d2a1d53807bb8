// ThreadSanitizer does not model the standalone acquire fence with which Asio's
// type-erased executors drop their shared reference count, and reports the final
// delete as a race. Nothing else is suppressed. Read by TSan at start; unused otherwise.
extern "C" const char* __tsan_default_suppressions() {
  return "race:boost::asio::execution::detail::shared_target_executor\n";
}
