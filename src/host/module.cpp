/*
 * Registers what the modules contribute at start-up: tools go to the registry, topics to the bus
 * and into a map for later look-ups. Both passes turn the first refusal into an error that names
 * the module, and what was registered before it is not undone here.
 */
#include "host/module.hpp"

#include <fmt/format.h>

namespace corvane::host {

std::expected<void, StartError> register_module_tools(ToolRegistry& registry,
                                                      const std::vector<std::shared_ptr<Module>>& modules) {
  for (const auto& m : modules) {
    if (auto r = m->register_tools(registry); !r)
      return std::unexpected(StartError{"registering the tools of module " + m->name(), r.error().message()});
  }
  return {};
}

std::expected<TopicMap, StartError> register_module_topics(Bus& bus,
                                                           const std::vector<std::shared_ptr<Module>>& modules,
                                                           const ModuleContext& context) {
  TopicMap map;
  for (const auto& m : modules) {
    for (auto& topic : m->topics(context)) {
      const std::string name = topic->name();
      const TopicOptions opts = topic->options();
      if (auto r = bus.register_topic(name, opts.capacity, opts.replay); !r)
        return std::unexpected(StartError{fmt::format("topic {} of module {}", name, m->name()), r.error().message()});
      // Entered after the bus has accepted the name, so a refused topic never reaches the map.
      // `name` is a copy because the topic itself is moved away here.
      map.emplace(name, std::move(topic));
    }
  }
  return map;
}

std::vector<std::string> available_topics(const TopicMap& topics) {
  std::vector<std::string> out;
  for (const auto& [name, topic] : topics)
    if (topic->is_available()) out.push_back(name);
  return out;  // the map is ordered by name
}

}  // namespace corvane::host
