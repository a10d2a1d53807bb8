// Resolving a theme value that sets a colour in every group (plus a built-in, a chart look
// and a font size), as every theme read and every theme check does, beside Settings::get of
// the same stored value: the cost of resolving against the cost of just reading it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "protocol/theme/resolve.hpp"
#include "runtime/settings/settings.hpp"

namespace bench {

namespace json = corvane::core::json;
namespace protocol = corvane::protocol;
namespace settings = corvane::runtime::settings;

// {"preset":"nord","chartPreset":"classic","fonts":{"size":12},"<group>":{"<first key>":"#..."},…}
json::Value every_group_value() {
  json::Value v = json::Value::object();
  v["preset"] = "nord";
  v["chartPreset"] = "classic";
  v["fonts"]["size"] = 12;
  int n = 0;
  for (std::string_view group : protocol::color_groups()) {
    for (const protocol::ColorKey& key : protocol::color_keys()) {
      if (key.group() != group) continue;
      v[group][key.key()] = protocol::format_color(protocol::Rgba{static_cast<std::uint8_t>(n * 11), 0x40, 0x80, 0xff});
      break;
    }
    ++n;
  }
  return v;
}

void BM_ResolveTheme(benchmark::State& state) {
  const json::Value value = every_group_value();
  if (protocol::resolve_theme(value, "jade_coral").user_keys.count() != 21) state.SkipWithError("not every group set");
  for (auto _ : state) {
    auto resolved = protocol::resolve_theme(value, "jade_coral");
    benchmark::DoNotOptimize(resolved);
  }
}
BENCHMARK(BM_ResolveTheme)->Unit(benchmark::kNanosecond);

void BM_SettingsGetTheme(benchmark::State& state) {
  corvane::async::BlockingPool pool(1);
  auto clock = std::make_shared<corvane::async::FakeClock>();
  auto store = settings::Settings::from_rows({{"appearance.theme", json::print(every_group_value())}},
                                             [](std::string_view, const json::Value&, std::int64_t) {
                                               return corvane::store::StoreResult<void>{};
                                             },
                                             clock, pool);
  if (store->get_stored("appearance.theme") != every_group_value()) state.SkipWithError("the value was not kept");
  for (auto _ : state) {
    auto value = store->get("appearance.theme");
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_SettingsGetTheme)->Unit(benchmark::kNanosecond);

}  // namespace bench

BENCHMARK_MAIN();
