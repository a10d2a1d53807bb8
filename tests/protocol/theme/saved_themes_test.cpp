// Saved themes: the document, names and ids, save, rename, delete, imports and the write
// check.
#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "support/json_reads.hpp"
#include "protocol/theme/saved_themes.hpp"
#include "protocol/theme/theme_value.hpp"

namespace corvane::protocol {
namespace {

using corvane::testing::js;

// A document of the given entries (id, name), each with the theme {"preset":"nord"}.
json::Value document(std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
  SavedThemes list;
  for (auto [id, name] : entries) list.themes.push_back(SavedTheme{std::string(id), std::string(name), js(R"({"preset":"nord"})")});
  return list.to_json();
}

// Names are joined as stored, so outer spaces show: " Day " after "a, " gives two spaces in a row
// in the expected text.
std::string names(const json::Value& doc) {
  std::string out;
  for (const SavedTheme& e : SavedThemes::from_json(doc).themes) out += (out.empty() ? "" : ", ") + e.name;
  return out;
}

TEST(SavedThemes, ReadsLenientlyAndWritesInOrder) {
  // Three of the six entries survive: a, b in array form, and f, whose null theme counts as
  // present. The one with a numeric name, the one without a theme and the bare string are skipped
  // without failing the rest.
  const json::Value doc = js(R"({"themes":[{"id":"a","name":"A","theme":{},"extra":1},["b","B",{"preset":"nord"}],)"
                             R"({"id":"c","name":3,"theme":{}},{"id":"d","name":"D"},"e",{"id":"f","name":"F","theme":null}]})");
  const SavedThemes list = SavedThemes::from_json(doc);
  ASSERT_EQ(list.themes.size(), 3u);
  EXPECT_EQ(list.themes[1], (SavedTheme{"b", "B", js(R"({"preset":"nord"})")}));
  EXPECT_EQ(list.themes[2].theme, json::Value());
  EXPECT_EQ(json::print(SavedThemes{{list.themes[0]}}.to_json()), R"({"themes":[{"id":"a","name":"A","theme":{}}]})");
  // An unusable document reads as an empty list and not as an error.
  for (std::string_view bad : {"null", "[]", "{}", R"({"themes":{}})"})
    EXPECT_TRUE(SavedThemes::from_json(js(bad)).themes.empty()) << bad;
  EXPECT_EQ(normalise_saved_themes(js("5")), js(R"({"themes":[]})"));
  // Normalising removes the mode, unknown colour names, groups left empty by that, and the entry
  // 7. It does not check values, so the fonts text stays as it is.
  EXPECT_EQ(normalise_saved_themes(js(R"({"themes":[{"id":"a","name":"A","theme":{"mode":"light",)"
                                      R"("ink":{"t1":"#fff","t9":"#000"},"lines":{"zz":"#000"},"fonts":"x"}},7]})")),
            js(R"({"themes":[{"id":"a","name":"A","theme":{"fonts":"x","ink":{"t1":"#fff"}}}]})"));
}

TEST(SavedThemes, Save) {
  // The name is trimmed at both ends, the no-break space included, and saved and reset do not
  // enter the stored theme.
  auto first = SavedThemes::save(js("{}"), "  Night Desk \u00a0", js(R"({"preset":"nord","saved":"x","reset":true})"));
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(first->replaced);
  EXPECT_EQ(first->entry.name, "Night Desk");
  EXPECT_EQ(first->entry.theme, js(R"({"preset":"nord"})"));
  EXPECT_TRUE(first->entry.id.starts_with("th_"));
  // The length is 3 for the prefix th_ plus 32 characters.
  EXPECT_EQ(first->entry.id.size(), 35u);

  // The same name in other ASCII case replaces it, keeping its id, place and name.
  const json::Value two = SavedThemes::save(first->document, "Day", js("{}"))->document;
  auto again = SavedThemes::save(two, "night desk", js(R"({"preset":"gruvbox-dark"})"));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->replaced);
  EXPECT_EQ(again->entry.id, first->entry.id);
  // The replaced entry keeps its first spelling, "Night Desk", although it was saved again as
  // "night desk".
  EXPECT_EQ(names(again->document), "Night Desk, Day");
  EXPECT_EQ(SavedThemes::from_json(again->document).themes[0].theme, js(R"({"preset":"gruvbox-dark"})"));
  // Other letters must match exactly: É and é are two names.
  auto accented = SavedThemes::save(SavedThemes::save(js("{}"), "Été", js("{}"))->document, "été", js("{}"));
  EXPECT_FALSE(accented->replaced);
  EXPECT_EQ(names(accented->document), "Été, été");

  // Names: 60 characters pass (even of two bytes each), 61 do not; blank is refused.
  std::string sixty;
  // Sixty of these take 120 bytes in UTF-8, so a limit counted in bytes would refuse them.
  for (int i = 0; i < 60; ++i) sixty += "é";
  EXPECT_TRUE(SavedThemes::save(js("{}"), sixty, js("{}")));
  EXPECT_EQ(SavedThemes::save(js("{}"), sixty + "e", js("{}")).error(), "a theme name has at most 60 characters");
  EXPECT_EQ(SavedThemes::save(js("{}"), " \t", js("{}")).error(), "a theme needs a name");

  // 64 at most: a new name is refused, an existing one in any case still replaces.
  json::Value full = js("{}");
  // Each save starts from the document the previous one returned. Saving does not change its
  // argument, so dropping the result would lose the entry.
  for (int i = 0; i < 64; ++i) full = SavedThemes::save(full, "Theme " + std::to_string(i), js("{}"))->document;
  EXPECT_EQ(SavedThemes::save(full, "One more", js("{}")).error(), "64 themes are saved already; delete one first");
  EXPECT_TRUE(SavedThemes::save(full, "THEME 7", js(R"({"preset":"nord"})"))->replaced);
}

TEST(SavedThemes, FindRenameDelete) {
  // "b"'s name is "a", the id of the first: the id wins.
  const json::Value doc = document({{"a", "Night"}, {"b", "a"}, {"c", " Day "}});
  // The list must outlive the loop, because find_saved_theme returns a pointer to one of its
  // entries.
  const SavedThemes list = SavedThemes::from_json(doc);
  struct Case {
    std::string_view key;
    std::string_view id;  // "" for none
  };
  // An exact id is tried first, then the name with outer spaces and ASCII case ignored on both
  // sides. "a" is the first entry's id, but "A" and " a" are not ids, so they fall through to the
  // second entry, whose name is "a". Part of a name finds nothing, and neither does an empty key.
  for (const Case& c : std::initializer_list<Case>{{"a", "a"}, {"A", "b"}, {" a", "b"}, {"NIGHT", "a"}, {"day", "c"},
                                                  {" DAY  ", "c"}, {"Nigh", ""}, {"", ""}}) {
    const SavedTheme* e = find_saved_theme(list, c.key);
    EXPECT_EQ(e ? std::string_view(e->id) : std::string_view(), c.id) << '"' << c.key << '"';
  }

  // An entry does not clash with itself, so changing only the case of its name is allowed.
  EXPECT_EQ(names(SavedThemes::rename(doc, "night", "NIGHT")->document), "NIGHT, a,  Day ");
  // The new name is trimmed before the comparison, so " A " meets the second entry's "a", and the
  // message shows the trimmed form.
  EXPECT_EQ(SavedThemes::rename(doc, "night", " A ").error(), "a theme named A is saved already");
  // The same-name test takes the stored name as stored: " Day " is not "day".
  EXPECT_TRUE(SavedThemes::rename(doc, "night", "day"));
  EXPECT_EQ(SavedThemes::rename(doc, "night", " ").error(), "a theme needs a name");
  // The refusal lists each entry as name and id in stored order, keeping the outer spaces of the
  // name.
  const std::string listed = "Night (a), a (b),  Day  (c)";
  EXPECT_EQ(SavedThemes::rename(doc, "Dusk", "x").error(), "no saved theme \"Dusk\" (" + listed + ")");
  // The key is the second entry's id, so the entry named "a" goes and the one with the id "a"
  // stays.
  auto removed = SavedThemes::remove(doc, "b");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->entry.name, "a");
  EXPECT_EQ(names(removed->document), "Night,  Day ");
  EXPECT_EQ(SavedThemes::remove(js("{}"), "x").error(), R"(no saved theme "x" (none saved yet))");
  EXPECT_EQ(SavedThemes::rename(js("{}"), "x", "y").error(), R"(no saved theme "x" (none saved yet))");
}

TEST(SavedThemes, ImportsAndSaveSources) {
  // An object holding a theme object is read as a wrapper, and its name is trimmed like a saved
  // one.
  auto wrapped = read_theme_import(js(R"({"name":" Night ","theme":{"preset":"nord"}})"));
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->name, "Night");
  EXPECT_EQ(wrapped->theme, js(R"({"preset":"nord"})"));
  // A theme without the wrapper yields no name even though it has a name key. That key, format,
  // saved and mode are dropped, and #FFF is written out as #ffffff.
  auto bare = read_theme_import(js(R"({"name":"N","format":1,"saved":"x","mode":"light","ink":{"t1":"#FFF"}})"));
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_FALSE(bare->name);
  EXPECT_EQ(bare->theme, js(R"({"ink":{"t1":"#ffffff"}})"));
  // These cover a value that is not an object, and an object whose theme is not one and whose
  // preset is not text.
  for (std::string_view bad : {"[]", R"("nord")", R"({"theme":"nord","preset":5})"}) {
    auto r = read_theme_import(js(bad));
    EXPECT_FALSE(r) << bad;
  }
  EXPECT_EQ(read_theme_import(js("[]")).error(), "theme: expected a theme object, as Export writes it");
  EXPECT_EQ(read_theme_import(js(R"({"fonts":{"size":99}})")).error(), "fonts.size: 99 is outside 10–16 px");

  // Saved themes are searched before the built-ins.
  const json::Value doc = js(R"({"themes":[{"id":"th_1","name":"nord","theme":{"ink":{"t1":"#ffffff"}}}]})");
  // The saved theme is called nord like a built-in, and its own colours come back instead of a
  // reference to the preset.
  EXPECT_EQ(resolve_save_source(js("{}"), doc, "nord"), js(R"({"ink":{"t1":"#ffffff"}})"));
  EXPECT_EQ(resolve_save_source(js("{}"), doc, "gruvbox-dark"), js(R"({"preset":"gruvbox-dark"})"));
  // The built-in corvane is expressed as an empty theme, with no preset key.
  EXPECT_EQ(resolve_save_source(js("{}"), doc, "corvane"), js("{}"));
  // With no source named, the current theme is used, and a reference to a saved theme is replaced
  // by that theme's content.
  EXPECT_EQ(resolve_save_source(js(R"({"saved":"th_1"})"), doc, std::nullopt), js(R"({"ink":{"t1":"#ffffff"}})"));
  // A saved id that no longer exists is dropped, and what remains of the current theme is used.
  EXPECT_EQ(resolve_save_source(js(R"({"preset":"nord","saved":"gone"})"), doc, std::nullopt),
            js(R"({"preset":"nord"})"));
  EXPECT_EQ(resolve_save_source(js("{}"), doc, "Gruvbox").error(),
            "from: no saved or built-in theme \"Gruvbox\" (built-ins: corvane, corvane-light, solarized-dark, "
            "solarized-light, night-owl, nord, gruvbox-dark, gruvbox-light; saved: nord (th_1))");
}

TEST(SavedThemes, WriteCheck) {
  EXPECT_TRUE(check_saved_themes(document({{"a", "A"}, {"b", "B"}}), ""));
  // Reading lets a repeated id through, so it is this check that keeps ids unique when a document
  // is written.
  EXPECT_EQ(check_saved_themes(document({{"a", "A"}, {"b", "B"}, {"a", "C"}}), "").error(),
            "themes: the id a is used twice");
  const json::Value unreadable =
      js(R"({"themes":[{"id":"a","name":"Fine","theme":{}},{"id":"b","name":"Grey","theme":{"ink":{"t3":"#333333"}}}]})");
  // The first theme passes, so the message must name the second. It also gives the text colour and
  // the surface it fails on.
  const std::string message = check_saved_themes(unreadable, "").error();
  EXPECT_TRUE(message.starts_with("Grey: unreadable text: ink.t3 #333333 on surfaces.ground")) << message;
}

TEST(SavedThemes, CleanThemeObject) {
  // A value that is not an object comes back unchanged, so reporting it is left to the caller.
  EXPECT_EQ(clean_theme_object(js("[1]")), js("[1]"));
  // Names are filtered but values are not: preset 5, the fonts array and the unchecked ink text
  // all stay, as does the null chartPreset. Unknown keys go, including T1, since case counts. The
  // palette text goes, and so does axis, which is empty once its unknown key is removed.
  EXPECT_EQ(clean_theme_object(js(R"({"preset":5,"saved":"x","chartPreset":null,"fonts":[1],"reset":true,"mode":"light",)"
                                  R"("zzz":1,"ink":{"t1":"not checked","T1":"#000"},"palette":"x","axis":{"nope":"#000"}})")),
            js(R"({"chartPreset":null,"fonts":[1],"ink":{"t1":"not checked"},"preset":5,"saved":"x"})"));
}

}  // namespace
}  // namespace corvane::protocol
