/*
 * Binds the result structs of the indicators tools to their JSON form. For each record type a
 * json_decl overload, picked by its Tag argument, ties JSON keys to struct members and gives each
 * key a sentence of text. The records nest through their member types: the list holds built-in and
 * custom indicators, the detail adds saved versions, and a computed series holds its plots.
 * PlotValues is the exception: it has no record but a hand-written Codec at the end, because its
 * doubles need NaN turned into null and back.
 */
#include "indicators/io/tool_outputs.hpp"

#include <algorithm>
#include <limits>

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::indicators {

// The key strings are what a reader of the result sees, so a struct member can be renamed freely
// while a changed key changes the output. A member added to the struct stays out of the JSON until
// a field is chained here.
const json::Record& json_decl(json::Tag<BuiltinIndicator>) {
  using B = BuiltinIndicator;
  // A function-local static is built on the first call, and C++ makes concurrent first calls wait
  // for that one construction. Later calls return the same object, so the reference stays valid
  // until the program exits.
  static const json::Record r =
      json::record<B>("BuiltinIndicator", "A built-in indicator: computed on the chart, declared in the registry.")
          .field("kind", &B::kind, "Its layer kind (`rsi`).")
          .field("spec", &B::spec, "What it takes and draws.")
          .field("description", &B::description, "What it computes.");
  return r;
}

// `version` and `latest` differ when an older version was asked for: version 2 of an indicator
// saved five times gives `version` 2 and `latest` 5, and `spec` then belongs to version 2. Keys
// are camelCase where the members have underscores, as in `createdAt` for created_at.
const json::Record& json_decl(json::Tag<CustomIndicator>) {
  using C = CustomIndicator;
  static const json::Record r =
      json::record<C>("CustomIndicator", "A custom indicator (its latest version, unless a version was asked for).")
          .field("id", &C::id, "Id (`ci_…`): a chart's `custom` layer names it in `params.indicator`.")
          .field("version", &C::version, "The version described.")
          .field("latest", &C::latest, "The latest version.")
          .field("spec", &C::spec,
                 "What it takes and draws, read from its code (`kind` is `custom`, `group` is `custom`).")
          .field("description", &C::description,
                 "What it computes, in its author's words (`description`, or the comment its code opens with).")
          .field("createdAt", &C::created_at, "Created.")
          .field("updatedAt", &C::updated_at, "Last saved.")
          .field("createdBy", &C::created_by, "Who created it: `user`, `agent` or `external`.");
  return r;
}

// `reason` is an optional and becomes null when unset, so a reader should decide on `available`
// and use `reason` only as its explanation.
const json::Record& json_decl(json::Tag<SandboxStatus>) {
  using S = SandboxStatus;
  static const json::Record r =
      json::record<S>("SandboxStatus", "Whether custom indicators can run here, and inside what.")
          .field("available", &S::available, "Custom indicators can run here (the engine is built in: always).")
          .field("reason", &S::reason, "Why they cannot, when they cannot.")
          .field("engine", &S::engine, "The engine that runs them (`QuickJS-ng`).")
          .field("walls", &S::walls, "The walls around user code, in plain words.");
  return r;
}

// The orders named in these texts are promises to the reader that nothing here enforces: both
// vectors are written as they stand, so the code filling them has to sort them.
const json::Record& json_decl(json::Tag<IndicatorsListOutput>) {
  using L = IndicatorsListOutput;
  static const json::Record r = json::record<L>("IndicatorsListOutput")
                                    .field("builtins", &L::builtins, "Built-in indicators, in registry order.")
                                    .field("custom", &L::custom, "Custom indicators, oldest first.")
                                    .field("sandbox", &L::sandbox, "Whether custom indicators can run here.");
  return r;
}

// `note` may be null, while `createdBy` is a plain string restricted to the three named words only
// by whoever fills it.
const json::Record& json_decl(json::Tag<IndicatorVersionInfo>) {
  using V = IndicatorVersionInfo;
  static const json::Record r = json::record<V>("IndicatorVersionInfo", "One saved version of a custom indicator.")
                                    .field("version", &V::version, "Version.")
                                    .field("createdAt", &V::created_at, "Saved.")
                                    .field("createdBy", &V::created_by, "Who saved it: `user`, `agent` or `external`.")
                                    .field("note", &V::note, "What changed.");
  return r;
}

// `builtin` and `custom` are separate optionals, and the declaration does not force just one to be
// set; the filling code keeps that rule. For a built-in, `code` is null, but `versions` is a
// vector and so stays an empty list rather than null.
const json::Record& json_decl(json::Tag<IndicatorDetail>) {
  using D = IndicatorDetail;
  static const json::Record r =
      json::record<D>("IndicatorDetail", "`indicators.get` output.")
          .field("builtin", &D::builtin, "The built-in, when the id is a kind.")
          .field("custom", &D::custom, "The custom indicator, when the id is one.")
          .field("code", &D::code, "A custom indicator's code (at the version described).")
          .field("versions", &D::versions, "A custom indicator's saved versions, newest first.");
  return r;
}

// The member starts as false, so a result that nobody filled in reports that nothing was deleted.
const json::Record& json_decl(json::Tag<DeleteCustomOutput>) {
  static const json::Record r =
      json::record<DeleteCustomOutput>("DeleteCustomOutput", "`indicators.delete_custom` output.")
          .field("deleted", &DeleteCustomOutput::deleted, "It existed and is gone, with every version.");
  return r;
}

// `values` has the type PlotValues rather than a plain vector of doubles, which selects the Codec
// below and makes the elements nullable in the schema. An element belongs to the entry of the same
// index in the enclosing series' `time`.
const json::Record& json_decl(json::Tag<SeriesPlot>) {
  using P = SeriesPlot;
  static const json::Record r =
      json::record<P>("SeriesPlot", "One computed series.")
          .field("key", &P::key, "Plot key.")
          .field("label", &P::label, "Plot label.")
          .field("values", &P::values,
                 "One value per bar of `time`; null where the indicator has none (warm-up, gaps).");
  return r;
}

// `time` and the values of each plot are parallel arrays, so whoever shortens one has to shorten
// the others alike. With three bars and a warm-up of two, `time` has three entries and a plot
// reads null, null, then a number. A preview is recognised by an empty `indicator` string together
// with a null `version`.
const json::Record& json_decl(json::Tag<IndicatorSeries>) {
  using S = IndicatorSeries;
  static const json::Record r =
      json::record<S>("IndicatorSeries",
                      "`indicators.compute` / `indicators.preview` output: measured values of the indicator over the\n"
                      "bars, one per bar.")
          .field("indicator", &S::indicator, "The custom indicator (empty for a preview).")
          .field("version", &S::version, "The version computed (none for a preview).")
          .field("spec", &S::spec, "Its declaration, read from the code that ran.")
          .field("description", &S::description, "What it computes.")
          .field("instrument", &S::instrument, "Resolved instrument.")
          .field("tf", &S::tf, "Timeframe.")
          .field("inputs", &S::inputs, "The input values used (defaults filled in).")
          .field("time", &S::time, "Bar open times (UTC ns), one per value.")
          .field("plots", &S::plots, "One series per line and histogram plot.")
          .field("objects", &S::objects,
                 "The lines, labels and boxes it drew (`draw`), the newest 500 of each kind; with\n"
                 "`tail`, those that reach the values returned.")
          .field("bars", &S::bars, "Bars computed over.")
          .field("computedFrom", &S::computed_from,
                 "The first bar open (UTC ns) the values are computed from: averages and running totals\n"
                 "start there. Null when there are no bars.")
          .field("computeMs", &S::compute_ms, "Time inside `compute`, ms.")
          .field("cpuMs", &S::cpu_ms,
                 "Time of the whole run, the engine's start included (it runs on one thread), ms.")
          .field("logs", &S::logs, "What the code printed.")
          .field("provider", &S::provider, "The market-data connection the bars came from.");
  return r;
}

const json::Record& json_decl(json::Tag<ReachOutput>) {
  static const json::Record r =
      json::record<ReachOutput>("ReachOutput", "`indicators.reach` output.")
          .field("from", &ReachOutput::from,
                 "The first bar open (UTC ns) the series now cover; null when the instrument has no bars.");
  return r;
}

}  // namespace corvane::indicators

namespace corvane::core::json {

// The list reader works on an untyped pointer, so each callback casts it back to the vector it was
// given. Clearing comes first so that values already in `out` do not survive in front of the new
// ones.
Status Codec<indicators::PlotValues>::read(Source& src, indicators::PlotValues& out) {
  using List = std::vector<double>;
  // The reservation is capped at 131072 doubles, which is 1 MiB, so a huge announced count cannot
  // claim memory ahead of the data. A longer list is still read in full, since the vector grows as
  // elements arrive.
  return detail::read_list(
      src, &out.values, [](void* l) { static_cast<List*>(l)->clear(); },
      [](void* l, std::size_t n) { static_cast<List*>(l)->reserve(std::min<std::size_t>(n, 1u << 17)); },
      [](Source& s, void* l) -> Status {
        // Null has to be tried before a number, because read_double is only meant for an element
        // that is not null. A failed test ends the read with its error before an element is added.
        auto null = detail::read_null(s);
        if (!null) return std::unexpected(std::move(null.error()));
        // The element is added as NaN first, so null needs no further work and a number overwrites
        // it in place: the input [null, 1.5] becomes NaN, 1.5. The reference is used before the
        // next emplace_back, which could move the storage.
        double& v = static_cast<List*>(l)->emplace_back(std::numeric_limits<double>::quiet_NaN());
        return *null ? Status{} : detail::read_double(s, v);
      });
}

// Nothing is skipped, so the array keeps one entry per bar and stays aligned with `time`; an empty
// vector gives an empty array.
void Codec<indicators::PlotValues>::write(Writer& w, const indicators::PlotValues& v) {
  w.begin_array();
  for (const double d : v.values) w.number(d);  // NaN: null
  w.end_array();
}

// Has to agree with write: without the nullable element, a series with a warm-up would break its
// own published schema.
Value Codec<indicators::PlotValues>::schema(SchemaGen&) {
  return schema::list_of(schema::allow_null(schema::double_type()));
}

}  // namespace corvane::core::json
