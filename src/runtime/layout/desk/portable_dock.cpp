/*
 * Builds a new dock out of named keys instead of deleting from the old one, so a key that is not
 * named in a converter is left behind. portable_dock makes a Porter for one call, and document
 * hands each top-level part to the converter for its shape: grid leads to node and group,
 * edge_groups to edge and group, and a floating group to either group or grid. The converters pass
 * their flat fields to keep, which drops a value of the wrong kind with its key. A new field of
 * the docking surface therefore has to be added to the right converter before it can travel.
 */
#include "runtime/layout/desk/portable_dock.hpp"

#include <cmath>
#include <initializer_list>

namespace corvane::runtime::layout {

namespace json = core::json;

namespace {

class Porter {
 public:
  explicit Porter(const DockRedactor& redact) : redact_(redact) {}

  std::optional<json::Value> document(const json::Value& dock) const {
    if (!dock.is_object()) return std::nullopt;
    json::Object out;
    if (auto v = object_of(dock.find("grid"), &Porter::grid)) out.insert_or_assign("grid", std::move(*v));
    if (const auto* panels = dock.find("panels"); panels && panels->is_object()) {
      json::Object kept;
      // The id is redacted as a key here and as text in a group's views and activeView, so the
      // references still match as long as the redactor gives the same result for the same text.
      // Two ids redacted to one text leave only the later panel.
      for (const auto& [id, panel] : panels->as_object())
        if (panel.is_object()) kept.insert_or_assign(redact_(id), this->panel(panel));
      out.insert_or_assign("panels", json::Value(std::move(kept)));
    }
    if (auto v = text(dock.find("activeGroup"))) out.insert_or_assign("activeGroup", std::move(*v));
    if (const auto* floating = dock.find("floatingGroups"); floating && floating->is_array()) {
      json::Value::Array kept;
      for (const auto& entry : floating->as_array())
        if (entry.is_object()) kept.push_back(floating_group(entry));
      out.insert_or_assign("floatingGroups", json::Value(std::move(kept)));
    }
    if (auto v = object_of(dock.find("edgeGroups"), &Porter::edge_groups))
      out.insert_or_assign("edgeGroups", std::move(*v));
    if (auto v = object_of(dock.find("corvane"), &Porter::extension)) out.insert_or_assign("corvane", std::move(*v));
    // Only a document with no usable key ends here: {"panels":{}} keeps its empty panels object
    // and is returned, while {"other":1} has no portable form.
    if (out.empty()) return std::nullopt;
    return json::Value(std::move(out));
  }

 private:
  using Conversion = json::Value (Porter::*)(const json::Value&) const;

  // The converters call find on their argument without checking it, so they are reached from
  // optional members through this object check. A null pointer is accepted, which lets the result
  // of find go straight in.
  std::optional<json::Value> object_of(const json::Value* v, Conversion convert) const {
    if (!v || !v->is_object()) return std::nullopt;
    return (this->*convert)(*v);
  }
  std::optional<json::Value> text(const json::Value* v) const {
    if (!v || !v->is_string()) return std::nullopt;
    return json::Value(redact_(v->as_string()));
  }
  // JSON has no way to write NaN or infinity, so a double that is not finite is dropped like a
  // value of the wrong kind. Integers need no such test.
  static std::optional<json::Value> number(const json::Value* v) {
    if (!v || !v->is_number()) return std::nullopt;
    if (v->kind() == json::Kind::floating && !std::isfinite(v->as_double())) return std::nullopt;
    return *v;
  }
  static std::optional<json::Value> flag(const json::Value* v) {
    if (!v || !v->is_bool()) return std::nullopt;
    return *v;
  }
  // Drops single elements, not the list: ["a",1,"b"] keeps the redacted a and b in order. Only a
  // value that is no array loses its key.
  std::optional<json::Value> texts(const json::Value* v) const {
    if (!v || !v->is_array()) return std::nullopt;
    json::Value::Array kept;
    for (const auto& e : v->as_array())
      if (e.is_string()) kept.push_back(json::Value(redact_(e.as_string())));
    return json::Value(std::move(kept));
  }

  // The kind a key's value must have; keep maps each one to the function of the same name.
  enum class Check { text, number, flag, texts };
  // A missing key reaches the check as null and gives nothing, so no default is ever written and
  // the output shows only what the dock held.
  void keep(json::Object& out, const json::Value& from, std::initializer_list<std::pair<std::string_view, Check>> keys) const {
    for (const auto& [key, check] : keys) {
      const auto* v = from.find(key);
      std::optional<json::Value> kept;
      switch (check) {
        case Check::text: kept = text(v); break;
        case Check::number: kept = number(v); break;
        case Check::flag: kept = flag(v); break;
        case Check::texts: kept = texts(v); break;
      }
      if (kept) out.insert_or_assign(std::string(key), std::move(*kept));
    }
  }

  // A root that node refuses is left out while the sizes stay, so the result can be a grid without
  // a root.
  json::Value grid(const json::Value& g) const {
    json::Object out;
    if (const auto* root = g.find("root"))
      if (auto node = this->node(*root)) out.insert_or_assign("root", std::move(*node));
    keep(out, g, {{"width", Check::number}, {"height", Check::number}, {"orientation", Check::text}});
    return json::Value(std::move(out));
  }

  // A refusal costs only this subtree. The parent branch keeps its other children, and stays with
  // an empty array if none of them survive.
  std::optional<json::Value> node(const json::Value& n) const {
    if (!n.is_object()) return std::nullopt;
    const auto* type = n.find("type");
    const auto* data = n.find("data");
    if (!type || !type->is_string() || !data) return std::nullopt;
    const bool leaf = type->as_string() == "leaf";
    json::Value converted;
    // The shape of data follows from the type: a leaf holds one group object, a branch an array of
    // child nodes. A mismatch refuses the node, since neither converter could read it.
    if (leaf) {
      if (!data->is_object()) return std::nullopt;
      converted = group(*data);
    } else {
      if (!data->is_array()) return std::nullopt;
      json::Value::Array children;
      for (const auto& child : data->as_array())
        if (auto c = node(child)) children.push_back(std::move(*c));
      converted = json::Value(std::move(children));
    }
    json::Object out;
    keep(out, n, {{"size", Check::number}, {"visible", Check::flag}});
    // Written from the two literals and not from the text read, so the type needs no redaction.
    out.insert_or_assign("type", json::Value(leaf ? "leaf" : "branch"));
    out.insert_or_assign("data", std::move(converted));
    return json::Value(std::move(out));
  }

  json::Value group(const json::Value& g) const {
    json::Object out;
    keep(out, g, {{"id", Check::text}, {"views", Check::texts}, {"activeView", Check::text},
                  {"hideHeader", Check::flag}, {"headerPosition", Check::text}});
    // Handled apart from keep because it may be a flag or a text, while keep ties a key to one
    // kind.
    if (const auto* locked = g.find("locked")) {
      if (locked->is_bool()) out.insert_or_assign("locked", *locked);
      else if (locked->is_string()) out.insert_or_assign("locked", json::Value(redact_(locked->as_string())));
    }
    if (const auto* tabs = g.find("tabGroups"); tabs && tabs->is_array()) {
      json::Value::Array kept;
      for (const auto& tab : tabs->as_array()) {
        // An entry that is no object is skipped, but an object with no usable key still takes its
        // place in the list as an empty object.
        if (!tab.is_object()) continue;
        json::Object t;
        keep(t, tab, {{"id", Check::text}, {"label", Check::text}, {"color", Check::text},
                      {"collapsed", Check::flag}, {"panelIds", Check::texts}});
        kept.push_back(json::Value(std::move(t)));
      }
      out.insert_or_assign("tabGroups", json::Value(std::move(kept)));
    }
    return json::Value(std::move(out));
  }

  json::Value panel(const json::Value& p) const {
    json::Object out;
    keep(out, p, {{"id", Check::text}, {"contentComponent", Check::text}, {"tabComponent", Check::text},
                  {"title", Check::text}, {"renderer", Check::text}, {"minimumWidth", Check::number},
                  {"minimumHeight", Check::number}, {"maximumWidth", Check::number},
                  {"maximumHeight", Check::number}, {"pinned", Check::flag}});
    if (const auto* params = p.find("params"); params && params->is_object()) {
      json::Object kept;
      // Params differ by tile kind and can hold private things, such as a chart's ticket, so only
      // these four keys pass and a nested array or object under them is dropped. Null is kept
      // because it is a meaningful value for link and instrument, as the tile settings checks
      // show.
      for (std::string_view key : {"layoutId", "tileId", "link", "instrument"}) {
        const auto* v = params->find(key);
        if (!v) continue;
        if (v->is_string()) kept.insert_or_assign(std::string(key), json::Value(redact_(v->as_string())));
        else if (v->is_null() || v->is_bool() || v->is_number()) kept.insert_or_assign(std::string(key), *v);
      }
      out.insert_or_assign("params", json::Value(std::move(kept)));
    }
    return json::Value(std::move(out));
  }

  // The content may sit in data as one group or in grid as a nested arrangement. Whichever is
  // present is converted, and both are kept if both are there.
  json::Value floating_group(const json::Value& f) const {
    json::Object out;
    if (auto v = object_of(f.find("data"), &Porter::group)) out.insert_or_assign("data", std::move(*v));
    if (auto v = object_of(f.find("grid"), &Porter::grid)) out.insert_or_assign("grid", std::move(*v));
    if (const auto* position = f.find("position"); position && position->is_object()) {
      json::Object kept;
      keep(kept, *position, {{"top", Check::number}, {"left", Check::number}, {"bottom", Check::number},
                             {"right", Check::number}, {"width", Check::number}, {"height", Check::number}});
      out.insert_or_assign("position", json::Value(std::move(kept)));
    }
    return json::Value(std::move(out));
  }

  json::Value edge(const json::Value& e) const {
    json::Object out;
    keep(out, e, {{"size", Check::number}, {"visible", Check::flag}, {"collapsed", Check::flag},
                  {"autoHide", Check::flag}, {"autoReveal", Check::flag}, {"minimumSize", Check::number},
                  {"maximumSize", Check::number}, {"collapsedSize", Check::number}});
    if (auto v = object_of(e.find("group"), &Porter::group)) out.insert_or_assign("group", std::move(*v));
    return json::Value(std::move(out));
  }

  // The sides are a fixed set, so their names are copied without redaction and any other key is
  // left behind.
  json::Value edge_groups(const json::Value& e) const {
    json::Object out;
    for (std::string_view side : {"top", "bottom", "left", "right"})
      if (auto v = object_of(e.find(side), &Porter::edge)) out.insert_or_assign(std::string(side), std::move(*v));
    return json::Value(std::move(out));
  }

  json::Value extension(const json::Value& c) const {
    json::Object out;
    keep(out, c, {{"v", Check::number}, {"preset", Check::text}, {"syncInterval", Check::flag},
                  {"story", Check::text}});
    if (const auto* types = c.find("chartTypes"); types && types->is_object()) {
      json::Object kept;
      // The keys are redacted along with the values, as they come from the dock and not from a
      // fixed set. If two keys redact to the same text, the later entry replaces the earlier one.
      for (const auto& [key, value] : types->as_object())
        if (value.is_string()) kept.insert_or_assign(redact_(key), json::Value(redact_(value.as_string())));
      out.insert_or_assign("chartTypes", json::Value(std::move(kept)));
    }
    if (const auto* collapsed = c.find("collapsed"); collapsed && collapsed->is_object()) {
      json::Object kept;
      for (const auto& [key, value] : collapsed->as_object())
        if (value.is_bool()) kept.insert_or_assign(key, value);
      out.insert_or_assign("collapsed", json::Value(std::move(kept)));
    }
    return json::Value(std::move(out));
  }

  // Borrowed from the caller of portable_dock. The Porter there is a temporary that ends with the
  // call; one kept longer would be left with a dangling reference.
  const DockRedactor& redact_;
};

}  // namespace

// The redactor must hold a callable: an empty std::function throws std::bad_function_call at the
// first text met.
std::optional<json::Value> portable_dock(const json::Value& dock, const DockRedactor& redact) {
  return Porter(redact).document(dock);
}

}  // namespace corvane::runtime::layout
