// JSON declarations of level-source requests, items and fields.
#include "intel/source/spec/request.hpp"

#include "core/json/declare.hpp"

namespace corvane::intel {

namespace json = core::json;

// Only `field` lacks a default, so it is the one key a mapping must give. A blank name still reads
// here; LevelSourceSpec::validate reports it, along with a field name used twice under the same
// package slug.
const json::Record& json_decl(json::Tag<FieldSpec>) {
  // The keys `short` and `concept` are C++ keywords, hence the differently named members
  // `short_tag` and `concept_annotation`. The default of `unit` is written both here and in the
  // struct initializer; keep the two equal, or a FieldSpec built in code would differ from one
  // read from JSON. An `offset` unit reads without complaint, but validate refuses it unless the
  // request has a `spot`.
  static const json::Record r =
      json::record<FieldSpec>("FieldSpec", "One named field of a response that is a level.")
          .field("field", &FieldSpec::field,
                 "The vendor's field name, verbatim (`zero_gamma`). The level's key ends with it.")
          .field("path", &FieldSpec::path,
                 "Selector of the value (default: the field name at the top of the response).")
          .defaulted()
          .field("label", &FieldSpec::label, "Label, the vendor's own name for it (default: the field).")
          .defaulted()
          .field("short", &FieldSpec::short_tag, "Short tag at the chart's edge (`ZG`).")
          .defaulted()
          .field("group", &FieldSpec::group, "Group (default: the request's).")
          .defaulted()
          .field("description", &FieldSpec::description, "What the vendor says it means.")
          .defaulted()
          .field("unit", &FieldSpec::unit, "A price or an offset from spot.")
          .defaulted(ValueUnit::price)
          .field("scale", &FieldSpec::scale, "Multiplies the value (before `offset`).")
          .defaulted()
          .field("offset", &FieldSpec::offset, "Added to the value (after `scale`).")
          .defaulted()
          .field("naIf", &FieldSpec::na_if,
                 "Values the vendor uses for \"not applicable\" (`[0]`): the level has no price, "
                 "never price 0.")
          .defaulted()
          .field("naReason", &FieldSpec::na_reason,
                 "Why, in the vendor's words, when a value is not applicable.")
          .defaulted()
          .field("concept", &FieldSpec::concept_annotation,
                 "A normalized concept it relates to: an annotation, never a replacement of the "
                 "field.")
          .defaulted()
          .field("style", &FieldSpec::style, "How it is drawn by default.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// The three selectors `path`, `field` and `price` have no default and must be given; the other
// members may be left out. Selector syntax is not looked at while reading: check_requests parses
// the three, and `label` when it is present.
const json::Record& json_decl(json::Tag<ItemsSpec>) {
  // As in FieldSpec, the `price` default of `unit` repeats the struct initializer and must change
  // with it. Reordering these fields would change what an existing array form means, since its
  // values are matched by position.
  static const json::Record r =
      json::record<ItemsSpec>("ItemsSpec", "A list in the response whose items are levels.")
          .field("path", &ItemsSpec::path, "Selector of the list (`levels`).")
          .field("field", &ItemsSpec::field,
                 "Selector, within an item, of the vendor's name for the level (`type`): its field.")
          .field("price", &ItemsSpec::price, "Selector, within an item, of the value (`price`).")
          .field("label", &ItemsSpec::label,
                 "Selector, within an item, of its label (default: the field).")
          .defaulted()
          .field("unit", &ItemsSpec::unit, "A price or an offset from spot.")
          .defaulted(ValueUnit::price)
          .field("scale", &ItemsSpec::scale, "Multiplies each value.")
          .defaulted()
          .field("offset", &ItemsSpec::offset, "Added to each value.")
          .defaulted()
          .field("naIf", &ItemsSpec::na_if, "Values meaning \"not applicable\".")
          .defaulted()
          .refuse_unknown();
  return r;
}

// `id`, `package` and `path` are required. `endpoint` has a default but stands before `path`, so
// an array form cannot drop it: only trailing members can be left out there.
const json::Record& json_decl(json::Tag<RequestSpec>) {
  // `fields` and `items` both have defaults, so a request that maps nothing still reads;
  // check_requests then reports it. Either one alone is enough, and both may be given together.
  // Likewise an `everySeconds` of 3 reads here and is reported later, because the minimum of 5 is
  // a rule of validate and not of this record.
  static const json::Record r =
      json::record<RequestSpec>("RequestSpec",
                                "One request made for an instrument, and how its response becomes "
                                "levels.")
          .field("id", &RequestSpec::id, "Id within the source (`classic`).")
          .field("package", &RequestSpec::package,
                 "The vendor's package or product, verbatim (`Classic`). Levels are grouped and "
                 "keyed by it.")
          .field("endpoint", &RequestSpec::endpoint,
                 "What the vendor calls this request, kept on every level it gives "
                 "(`classic/gex_full`);\ndefault: the id.")
          .defaulted()
          .field("path", &RequestSpec::path,
                 "Path, joined to the base URL (`/{ticker}/classic/gex_full`).")
          .field("query", &RequestSpec::query, "Query parameters (templates, as the path).")
          .defaulted()
          .field("everySeconds", &RequestSpec::every_seconds,
                 "How often to ask, in seconds (default: the schedule's interval).")
          .defaulted()
          .field("pool", &RequestSpec::pool, "Quota pool it counts against (default `default`).")
          .defaulted()
          .field("asOf", &RequestSpec::as_of,
                 "The vendor's snapshot time in the response (default: when Corvane received it).")
          .defaulted()
          .field("spot", &RequestSpec::spot,
                 "Selector of the underlying's price at snapshot time, for `offset` values.")
          .defaulted()
          .field("group", &RequestSpec::group, "Group of its levels (default `levels`).")
          .defaulted()
          .field("fields", &RequestSpec::fields, "Named fields of the response that are levels.")
          .defaulted()
          .field("items", &RequestSpec::items,
                 "A list in the response whose items are levels (each naming its own field).")
          .defaulted()
          .refuse_unknown();
  // The record is a function-local static: it is built on the first call, with initialization
  // guarded by the language against concurrent callers, and the returned reference stays valid for
  // later calls.
  return r;
}

}  // namespace corvane::intel
