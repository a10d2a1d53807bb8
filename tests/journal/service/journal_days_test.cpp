// Journal days, the daily checklist, files and search over a fresh corvane.db with a blob
// store: what each save writes and announces, the day view's checklist, trades and
// neighbours, the recent days, the checks of a file in their order and what a file's
// record and blob give back, and the search's hits in order.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base64.hpp"
#include "core/json/json.hpp"
#include "journal/messages.hpp"
#include "journal/service/journal_service.hpp"
#include "journal/trades/trade_record.hpp"
#include "journal/journal_fills_fixture.hpp"
#include "journal/journal_store_fixture.hpp"

namespace corvane::journal {
namespace {

using testing::buy;
using testing::sell;
using Code = host::ToolErrorCode;

constexpr std::int64_t kFri2Oct = 1790949600;  // 2026-10-02T14:00:00Z
constexpr std::int64_t kWed30Sep = 1790776800;  // 2026-09-30T14:00:00Z

// value() throws on text that is not a date, so a mistyped literal stops the test instead of
// carrying on with a wrong day.
core::CalendarDate day(std::string_view text) { return core::CalendarDate::parse(text).value(); }

// Holds a service over the base fixture's store. Tests may replace service_ with a newly opened
// one on the same store, which acts as a restart: rows stay, in-memory state is built again.
// events() hands over what was announced since its last call, so tests call it bare to discard
// announcements they do not check.
class JournalDaysTest : public testing::JournalStoreFixture {
 protected:
  void SetUp() override {
    // The base goes first, since the lines below use its temporary directory, store and bus.
    JournalStoreFixture::SetUp();
    std::filesystem::create_directories(tmp_.path() / "blobs");
    service_ = open_with_blobs();
    // Discards anything announced while opening, so a test's first reasons() shows its own saves
    // alone.
    events();
  }
  // With blobs false the service gets no blob store, and adding or reading a file is then answered
  // as unavailable. The zone is fixed to UTC so that trade dates and labels do not depend on the
  // machine.
  std::shared_ptr<JournalService> open_with_blobs(bool blobs = true) {
    JournalService::Parts parts{*store_};
    if (blobs) parts.blobs.emplace(tmp_.path() / "blobs", *store_);
    parts.bus = bus_;
    parts.zone = core::DisplayZone(core::ExchangeTz::utc());
    auto service = JournalService::open(std::move(parts));
    // EXPECT is used because ASSERT can't return from a function that has a result.
    EXPECT_TRUE(service) << service.error().to_string();
    return *service;
  }
  // Two closed NQ trades: a short on Fri 2 Oct (+20 points... net 5 * 20) and a long on Wed 30 Sep.
  void two_trades() {
    // The short gains a quarter point (101 to 100.75), which the recent days show as a net of 5.0;
    // the long loses one point (100 to 99).
    ASSERT_TRUE(service_->store_new_fills({sell("s1", "1", "101", kFri2Oct), buy("b1", "1", "100.75", kFri2Oct + 60),
                                           buy("b2", "1", "100", kWed30Sep), sell("s2", "1", "99", kWed30Sep + 60)},
                                          FillStoreKind::fills));
    // A trade's id comes from its account, its instrument and the fill that opened it, so the
    // short is named by its sell s1 and the long by its buy b2.
    short_ = trade_id("acc-1", "NQZ6.CME", "s1");
    long_ = trade_id("acc-1", "NQZ6.CME", "b2");
    events();
  }
  // Turns each announcement into "reason|id|id", or the bare reason when no trades are named, and
  // empties the queue on the way. Both JSON members must be present, as the lookups are
  // dereferenced unchecked.
  std::vector<std::string> reasons() {
    std::vector<std::string> out;
    for (const std::string& e : events()) {
      const auto v = json::parse(e).value();
      std::string line(v.as_object().find("reason")->as_string());
      for (const auto& id : v.as_object().find("tradeIds")->as_array()) line += "|" + std::string(id.as_string());
      out.push_back(line);
    }
    return out;
  }
  SaveDayInput save(std::string_view date) {
    SaveDayInput in;
    in.date = day(date);
    return in;
  }
  // A failed save is recorded and an empty entry returned, so the test runs on without reading a
  // missing value.
  DayEntry saved(const SaveDayInput& in) {
    auto out = service_->save_day(in);
    EXPECT_TRUE(out) << out.error().message;
    return out ? *out : DayEntry{};
  }
  DayEntry get(std::string_view date) {
    auto out = service_->get_day(day(date));
    EXPECT_TRUE(out) << out.error().message;
    return out ? *out : DayEntry{};
  }
  // Reads the journaled days through the calendar, which shows what the service holds rather than
  // the stored rows. The range is fixed to October 2026, so a day outside it would not appear.
  std::vector<std::string> journaled() {
    auto cal = service_->get_calendar(GetCalendarInput{day("2026-10-01"), day("2026-10-31"), std::nullopt},
                                      day("2026-10-31"));
    std::vector<std::string> out;
    for (const auto& d : cal.days)
      if (d.journaled) out.push_back(d.date.to_string());
    return out;
  }
  // One string an item, "id+" when ticked and "id-" when not, in the order the day view gives
  // them.
  std::vector<std::string> checklist(const DayEntry& d) {
    std::vector<std::string> out;
    for (const auto& c : d.checklist) out.push_back(c.id + (c.checked ? "+" : "-"));
    return out;
  }
  // Checks that a call failed with this code and message and announced nothing. Announcements
  // still waiting from earlier calls would fail the last check, so callers must drain events()
  // first. ASSERT leaves this helper only; the calling test goes on.
  template <class T>
  void refused(const std::expected<T, host::ToolErrorInfo>& r, Code code, std::string_view message) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, code);
    EXPECT_EQ(r.error().message, message);
    EXPECT_TRUE(events().empty()) << "a refusal announced something";
  }
  // A valid upload owned by the day 2026-10-02. A test that wants a trade as owner has to reset
  // date, since giving both is refused.
  AddAttachmentInput file(std::string bytes, std::string media = "image/png") {
    AddAttachmentInput in;
    in.filename = "chart.png";
    in.media_type = std::move(media);
    in.data_base64 = core::b64_encode(bytes);
    in.date = "2026-10-02";
    return in;
  }

  std::shared_ptr<JournalService> service_;
  // Empty until two_trades() has run.
  std::string short_, long_;
};

TEST_F(JournalDaysTest, StartingWritingAndTickingADay) {
  // A start on a day without a row: empty content, a start time, the default item unticked.
  DayEntry first = saved([&] { auto in = save("2026-10-02"); in.start = true; return in; }());
  EXPECT_EQ(first.content, "");
  ASSERT_TRUE(first.started_at);
  ASSERT_TRUE(first.updated_at);
  // A fresh database already has this one item; the test never saved a checklist.
  EXPECT_EQ(first.checklist, (std::vector<ChecklistState>{{"pre-market", "Pre-market check", false}}));
  EXPECT_EQ(reasons(), std::vector<std::string>{"edit"});
  // Being started is enough to count as journaled, even with empty content.
  EXPECT_EQ(journaled(), std::vector<std::string>{"2026-10-02"});

  // A second start keeps the first start time.
  DayEntry second = saved([&] { auto in = save("2026-10-02"); in.start = true; return in; }());
  EXPECT_EQ(second.started_at, first.started_at);
  EXPECT_EQ(reasons(), std::vector<std::string>{"edit"});

  // Content of spaces on a started day stays journaled; on a never-started day it is not.
  saved([&] { auto in = save("2026-10-02"); in.content = "   "; return in; }());
  EXPECT_EQ(journaled(), std::vector<std::string>{"2026-10-02"});
  saved([&] { auto in = save("2026-10-05"); in.content = "Faded the open"; return in; }());
  // The 5th was never started, so it counts through its text alone, and blanking that text below
  // takes it off the list.
  EXPECT_EQ(journaled(), (std::vector<std::string>{"2026-10-02", "2026-10-05"}));
  DayEntry spaces = saved([&] { auto in = save("2026-10-05"); in.content = "  \t "; return in; }());
  EXPECT_EQ(spaces.content, "  \t ");  // stored as given
  EXPECT_EQ(journaled(), std::vector<std::string>{"2026-10-02"});
  // Opening again rebuilds the journaled days from the stored rows, so the rule for blank text
  // must hold on loading as it does on saving.
  service_ = open_with_blobs();  // loaded again: the same journaled days
  EXPECT_EQ(journaled(), std::vector<std::string>{"2026-10-02"});
  // Drops the announcements of the three saves above, which would otherwise show up in the next
  // reasons().
  events();

  // Only ticks on a new day: an empty row, not journaled, the tick answered, one "edit".
  DayEntry ticked = saved([&] {
    auto in = save("2026-10-06");
    in.checks = std::vector<DayCheck>{{"pre-market", true}};
    return in;
  }());
  EXPECT_EQ(checklist(ticked), std::vector<std::string>{"pre-market+"});
  // The inner value is an optional row, so this checks that ticking alone created one.
  ASSERT_TRUE(repo().get_day("2026-10-06").value());
  EXPECT_EQ(journaled(), std::vector<std::string>{"2026-10-02"});
  EXPECT_EQ(reasons(), std::vector<std::string>{"edit"});

  // Only the date on a day with a row writes nothing and still answers and announces.
  const auto before = repo().get_day("2026-10-06").value();
  saved(save("2026-10-06"));
  // Compares the whole stored row, not just its text.
  EXPECT_EQ(repo().get_day("2026-10-06").value(), before);
  EXPECT_EQ(reasons(), std::vector<std::string>{"edit"});

  // A tick of an item not on the checklist: internal, the entry and earlier ticks written.
  auto in = save("2026-10-07");
  in.content = "Two items";
  // The known item stands before the unknown one, so its tick is written by the time the save
  // fails.
  in.checks = std::vector<DayCheck>{{"pre-market", true}, {"check-unknown", true}};
  auto bad = service_->save_day(in);
  // The service's own message is passed back in, so the check covers the code and the silence but
  // leaves the wording open.
  refused(bad, Code::internal, bad ? "" : bad.error().message);
  // A failed save is not undone as a whole: the text and the first tick stay although the caller
  // got an error and nothing was announced.
  EXPECT_EQ(repo().get_day("2026-10-07").value()->content, "Two items");
  EXPECT_EQ(repo().day_checks("2026-10-07").value(), (std::map<std::string, bool>{{"pre-market", true}}));
}

TEST_F(JournalDaysTest, TheChecklistReplacedKeepsTicksByIdOnly) {
  // One item for each case: without an id it gets a new one and its text is trimmed, with a known
  // id it keeps that id, and with blank text it is dropped. Three go in and two come out.
  auto out = service_->save_checklist({{{std::nullopt, "  Sleep well  ", std::nullopt},
                                        {std::string("pre-market"), "Pre-market check", std::nullopt},
                                        {std::string("gone"), "   ", std::nullopt}}});
  ASSERT_TRUE(out) << out.error().message;
  ASSERT_EQ(out->items.size(), 2u);
  // The generated id differs from run to run, so it is kept for the ticks below.
  const std::string sleep = out->items[0].id;
  EXPECT_TRUE(sleep.starts_with("check-")) << sleep;
  EXPECT_EQ(out->items[0].text, "Sleep well");
  EXPECT_EQ(reasons(), std::vector<std::string>{"edit"});
  saved([&] {
    auto in = save("2026-10-02");
    in.checks = std::vector<DayCheck>{{"pre-market", true}, {sleep, false}};
    return in;
  }());
  // The day view follows the checklist's order, not the order in which the ticks were sent.
  EXPECT_EQ(checklist(get("2026-10-02")), (std::vector<std::string>{sleep + "-", "pre-market+"}));

  // Reordered, the first item dropped: the kept one keeps its tick, the other's tick is gone.
  ASSERT_TRUE(service_->save_checklist({{{std::string("pre-market"), "Pre-market check", std::nullopt}}}));
  // The list sent replaces the stored one completely, so leaving an item out deletes it together
  // with its ticks.
  EXPECT_EQ(checklist(get("2026-10-02")), std::vector<std::string>{"pre-market+"});
  EXPECT_EQ(repo().day_checks("2026-10-02").value(), (std::map<std::string, bool>{{"pre-market", true}}));

  // An inactive item shows only on days with a tick row for it.
  ASSERT_TRUE(service_->save_checklist({{{std::string("pre-market"), "Pre-market check", false}}}));
  // The item is now inactive, yet the 2nd still shows it because its tick row survived; the 3rd
  // has no tick row and so an empty checklist.
  EXPECT_EQ(checklist(get("2026-10-02")), std::vector<std::string>{"pre-market+"});
  EXPECT_TRUE(get("2026-10-03").checklist.empty());

  // Emptied: every item and tick deleted; a restart brings the default back.
  auto emptied = service_->save_checklist({});
  ASSERT_TRUE(emptied);
  EXPECT_TRUE(emptied->items.empty());
  // The ticks went with their items, on days already filled in too.
  EXPECT_TRUE(repo().day_checks("2026-10-02").value().empty());
  service_ = open_with_blobs();
  // The default item comes back when the service opens on an empty checklist, and it is unticked.
  EXPECT_EQ(checklist(get("2026-10-03")), std::vector<std::string>{"pre-market-"});
}

TEST_F(JournalDaysTest, TheDayViewItsTradesAndNeighbours) {
  two_trades();
  saved([&] { auto in = save("2026-10-05"); in.content = "Quiet"; return in; }());
  // Nothing stored for the date: empty, null times, the active item, neighbours at days with
  // trades or entries.
  const DayEntry empty = get("2026-10-01");
  // A day without a row is answered with an empty entry, not refused as unknown.
  EXPECT_EQ(empty.content, "");
  EXPECT_FALSE(empty.started_at);
  EXPECT_FALSE(empty.updated_at);
  EXPECT_EQ(checklist(empty), std::vector<std::string>{"pre-market-"});
  EXPECT_TRUE(empty.trades.empty());
  EXPECT_TRUE(empty.attachments.empty());
  // Both neighbours here are days with trades but no entry; the 5th, with an entry but no trades,
  // turns up below as the neighbour after the 2nd.
  EXPECT_EQ(empty.prev, day("2026-09-30"));
  EXPECT_EQ(empty.next, day("2026-10-02"));
  EXPECT_EQ(empty.stats.label, "Thu 1 Oct");

  const DayEntry fri = get("2026-10-02");
  ASSERT_EQ(fri.trades.size(), 1u);
  // Only the short belongs to the 2nd; the long is dated 30 September.
  EXPECT_EQ(fri.trades[0].id, short_);
  EXPECT_EQ(fri.stats.n, 1u);
  EXPECT_EQ(fri.prev, day("2026-09-30"));
  EXPECT_EQ(fri.next, day("2026-10-05"));
  // There is nothing after the last day, so next is null. Likewise prev is null for 1 March, which
  // lies before all the stored data.
  EXPECT_EQ(get("2026-10-05").next, std::nullopt);
  EXPECT_EQ(get("2026-03-01").stats.label, "Sun 1 Mar");
  EXPECT_EQ(get("2026-03-01").prev, std::nullopt);
}

TEST_F(JournalDaysTest, RecentDays) {
  two_trades();
  saved([&] { auto in = save("2026-10-02"); in.content = "Shorted the high"; return in; }());
  // Newlines alone count as blank text, like the spaces and tab in the test above.
  saved([&] { auto in = save("2026-10-03"); in.content = "\n\n\n"; return in; }());
  saved([&] { auto in = save("2026-10-01"); in.content = "No trades"; return in; }());
  saved([&] { auto in = save("2026-10-04"); in.start = true; return in; }());
  auto all = service_->recent_days({10, std::nullopt});
  ASSERT_TRUE(all);
  ASSERT_EQ(all->days.size(), 2u);  // the blank and the started-only days are not listed
  // Newest first. The net of 5.0 and the count of 1 come from the short.
  EXPECT_EQ(all->days[0], (RecentDay{day("2026-10-02"), "Shorted the high", 5.0, 1}));
  // A day without trades has a null net, which keeps it apart from a day that came out at zero.
  EXPECT_EQ(all->days[1], (RecentDay{day("2026-10-01"), "No trades", std::nullopt, 0}));
  auto none = service_->recent_days({10, std::vector<std::string>{}});
  ASSERT_TRUE(none);
  // An empty account list matches no account, while a null one means no restriction. The entry is
  // still listed, now without net or trades.
  EXPECT_EQ(none->days[0], (RecentDay{day("2026-10-02"), "Shorted the high", std::nullopt, 0}));
  // A limit of 0 is raised to 1.
  EXPECT_EQ(service_->recent_days({0, std::nullopt})->days.size(), 1u);
  // Days stop at 28 so that February dates are valid. 28 days in 5 months make 140 rows, more than
  // the cap of 100 that a limit of 500 is cut to.
  for (int d = 1; d <= 28; ++d)
    for (int m : {1, 2, 3, 4, 5})
      ASSERT_TRUE(repo().save_day(fmt::format("2025-{:02}-{:02}", m, d), "x", std::nullopt));
  EXPECT_EQ(service_->recent_days({500, std::nullopt})->days.size(), 100u);
}

TEST(RecentDayRows, OpenTradesCountWithoutANetAndUndatedRowsAreLeftOut) {
  // The default status is open and there is no net, so this trade can add to a day's count but not
  // to its net.
  JournalTrade open;
  open.account_id = "a";
  open.trade_date = day("2026-10-02");
  JournalTrade closed = open;
  closed.status = TradeStatus::closed;
  closed.net_pnl = -12.5;
  JournalTrade other = closed;
  other.account_id = "b";
  // The middle row's key does not parse as a date, and that row is skipped without failing the
  // others.
  const std::vector<DayText> days{{"2026-10-02", "x"}, {"not a date", "y"}, {"2026-10-01", "z"}};
  EXPECT_EQ(recent_day_rows(days, {open}, std::nullopt),
            (std::vector<RecentDay>{{day("2026-10-02"), "x", std::nullopt, 1}, {day("2026-10-01"), "z", std::nullopt, 0}}));
  // Account "a" has the open and the closed trade, so the count is 2 while the net is the closed
  // one's -12.5. With account "b" let in it would be 3 trades.
  EXPECT_EQ(recent_day_rows(days, {open, closed, other}, std::vector<std::string>{"a"})[0],
            (RecentDay{day("2026-10-02"), "x", -12.5, 2}));
}

TEST_F(JournalDaysTest, AttachingChecksInOrder) {
  two_trades();
  const std::string png = "\x89PNG\r\n\x1a\n";
  struct Refusal {
    const char* name;
    AddAttachmentInput input;
    Code code;
    std::string message;
  };
  // Each case starts from a valid file and changes just what it names, so a refusal can be put
  // down to that change.
  auto with = [&](auto change) {
    AddAttachmentInput in = file(png);
    change(in);
    return in;
  };
  // Where two things are wrong, the message shows which check comes first: a bad type wins over
  // bad data. The size limit is 10 * 1024 * 1024 = 10'485'760 bytes, so 10'485'761 is refused, and
  // an empty file gets the same message. Dates must exist in the calendar and have two-digit
  // months, which rules out 2026-02-30 and 2026-1-05.
  const Refusal refusals[] = {
      {"text", with([](auto& in) { in.media_type = "text/plain"; }), Code::invalid_input, "images and PDFs only"},
      {"pdf with a parameter", with([](auto& in) { in.media_type = "application/pdf; x=1"; }), Code::invalid_input,
       "images and PDFs only"},
      {"type before data", with([](auto& in) { in.media_type = "text/plain"; in.data_base64 = "@@"; }),
       Code::invalid_input, "images and PDFs only"},
      {"not base64", with([](auto& in) { in.data_base64 = "@@"; }), Code::invalid_input, "the data is not base64"},
      {"empty", with([](auto& in) { in.data_base64 = ""; }), Code::invalid_input, "a file is 10 MB at most"},
      {"one byte over", with([](auto& in) { in.data_base64 = core::b64_encode(std::string(10'485'761, 'a')); }),
       Code::invalid_input, "a file is 10 MB at most"},
      {"both owners", with([&](auto& in) { in.trade_id = short_; }), Code::invalid_input, "give a trade or a date"},
      {"no owner", with([](auto& in) { in.date.reset(); }), Code::invalid_input, "give a trade or a date"},
      {"not a date", with([](auto& in) { in.date = "2026-02-30"; }), Code::invalid_input, "the date is YYYY-MM-DD"},
      {"a word", with([](auto& in) { in.date = "today"; }), Code::invalid_input, "the date is YYYY-MM-DD"},
      {"short month", with([](auto& in) { in.date = "2026-1-05"; }), Code::invalid_input, "the date is YYYY-MM-DD"},
      {"unknown trade", with([](auto& in) { in.date.reset(); in.trade_id = "trade-x"; }), Code::not_found,
       "no trade trade-x"},
  };
  for (const Refusal& r : refusals) {
    // Names the case in a failure, which would otherwise point into refused() for all of them
    // alike.
    SCOPED_TRACE(r.name);
    refused(service_->add_attachment(r.input), r.code, r.message);
  }
  // The refused uploads that named this day left no record behind.
  EXPECT_TRUE(repo().list_attachments("day", "2026-10-02").value().empty());

  // The largest file, a type in capitals, on a trade: its count one higher.
  const std::string big(10'485'760, '\x7f');
  auto in = file(big, "IMAGE/PNG");
  in.date.reset();
  in.trade_id = short_;
  // Longer than the 200 characters a name may keep; it is shortened and the file accepted.
  in.filename = std::string(250, 'n') ;
  auto added = service_->add_attachment(in);
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(added->size, 10'485'760u);
  // The media type is stored in lower case.
  EXPECT_EQ(added->media_type, "image/png");
  EXPECT_EQ(added->filename, std::string(200, 'n'));
  EXPECT_TRUE(added->id.starts_with("file-"));
  // A file added to a trade announces that trade's id, while one added to a day announces a bare
  // "edit".
  EXPECT_EQ(reasons(), std::vector<std::string>{"edit|" + short_});
  // The count rises on the owning trade and stays 0 on the other.
  for (const JournalTrade& t : *service_->journal_trades())
    EXPECT_EQ(t.attachments, t.id == short_ ? 1u : 0u) << t.id;

  // A data URL on a day, a name of accented letters cut by characters, the same bytes back.
  auto url = file(png, "application/PDF");
  url.data_base64 = "data:image/png;base64," + core::b64_encode(png);
  // The accented letter is two bytes but one character. A cut at 200 characters leaves it and 199
  // letters, 201 bytes; counting bytes would leave one letter fewer.
  url.filename = "\xC3\xA9" + std::string(250, 'e');
  auto on_day = service_->add_attachment(url);
  ASSERT_TRUE(on_day) << on_day.error().message;
  EXPECT_EQ(on_day->filename, "\xC3\xA9" + std::string(199, 'e'));
  // The size is that of the decoded bytes, with the data URL's prefix left out.
  EXPECT_EQ(on_day->size, png.size());
  EXPECT_EQ(reasons(), std::vector<std::string>{"edit"});
  auto back = service_->get_attachment(on_day->id);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->data_base64, core::b64_encode(png));
  EXPECT_EQ(back->info, *on_day);
  ASSERT_EQ(get("2026-10-02").attachments, std::vector<AttachmentInfo>{*on_day});

  // The same picture twice reads the same bytes; a record whose blob is gone is internal.
  auto again = service_->add_attachment(file(png));
  ASSERT_TRUE(again);
  EXPECT_EQ(service_->get_attachment(again->id)->data_base64, back->data_base64);
  const auto sha = repo().get_attachment(again->id).value()->sha256;
  // The upload just made has announced an "edit", which would fail the silence check in refused()
  // below.
  events();
  // A second store over the same directory, used to find the blob's path from its hash.
  const store::BlobStore blobs(tmp_.path() / "blobs", *store_);
  // remove() returns true only when the file was there, so this also proves the path was the right
  // one.
  ASSERT_TRUE(std::filesystem::remove(blobs.path_of(sha).value()));
  auto lost = service_->get_attachment(again->id);
  ASSERT_FALSE(lost);
  // A record whose bytes are gone is an internal error, unlike an unknown id, which is not_found.
  EXPECT_EQ(lost.error().code, Code::internal);
  refused(service_->get_attachment("file-x"), Code::not_found, "no file file-x");

  // Removing: changed 1, the counts read again, then "no file".
  auto trade_file = service_->delete_attachment(added->id);
  ASSERT_TRUE(trade_file);
  EXPECT_EQ(trade_file->changed, 1u);
  // Removing names no trade, even though the file belonged to one.
  EXPECT_EQ(reasons(), std::vector<std::string>{"edit"});
  for (const JournalTrade& t : *service_->journal_trades()) EXPECT_EQ(t.attachments, 0u) << t.id;
  refused(service_->delete_attachment(added->id), Code::not_found, "no file " + added->id);
}

TEST_F(JournalDaysTest, WithoutABlobStoreFilesAreUnavailableButStillRemovable) {
  // Added while the blob store is still there, so that a record exists to be read and removed
  // after the reopening.
  auto kept = service_->add_attachment(file("abc"));
  ASSERT_TRUE(kept);
  service_ = open_with_blobs(false);
  // Discards the upload's announcement, leaving the removal's alone for the last check.
  events();
  for (const auto& r : {service_->add_attachment(file("abc")).error(), service_->get_attachment(kept->id).error()}) {
    EXPECT_EQ(r.code, Code::unavailable);
    EXPECT_TRUE(r.retryable);
    EXPECT_EQ(r.message, "files need a data directory");
  }
  // Removing works on the record, so it does not need the blob store.
  auto removed = service_->delete_attachment(kept->id);
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_EQ(reasons(), std::vector<std::string>{"edit"});
}

TEST_F(JournalDaysTest, AFailedStoreWriteKeepsWhatWasAndAnnouncesNothing) {
  // The triggers make SQLite itself refuse the inserts, while other statements on these tables
  // still work. That way the failure comes in the middle of a save rather than at its start.
  auto c = store_->conn().value();
  ASSERT_TRUE(c->execute("CREATE TRIGGER no_items BEFORE INSERT ON journal_checklist BEGIN "
                         "SELECT RAISE(ABORT, 'no new items'); END",
                         {}));
  ASSERT_TRUE(c->execute("CREATE TRIGGER no_files BEFORE INSERT ON journal_attachments BEGIN "
                         "SELECT RAISE(ABORT, 'no new files'); END",
                         {}));
  // The replacement is one transaction: the kept item is not deleted either.
  auto replaced = service_->save_checklist({{{std::nullopt, "Levels", std::nullopt}}});
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().code, Code::internal);
  EXPECT_NE(replaced.error().message.find("no new items"), std::string::npos) << replaced.error().message;
  // Replacing the list would have dropped "pre-market"; finding it intact shows that the whole
  // replacement was rolled back.
  EXPECT_EQ(repo().get_checklist().value(), (std::vector<ChecklistItem>{{"pre-market", "Pre-market check", true}}));
  // A file whose row is refused: internal, its blob kept, nothing announced.
  auto added = service_->add_attachment(file("abc"));
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().code, Code::internal);
  EXPECT_NE(added.error().message.find("no new files"), std::string::npos) << added.error().message;
  // The recursive walk counts two nested directories and one file, 3 in all. The blob is written
  // before its row, so it is still there when the row is refused.
  EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(tmp_.path() / "blobs"), {}), 3);  // ab/cd/file
  EXPECT_TRUE(events().empty());
}

TEST_F(JournalDaysTest, SearchHitsInOrder) {
  two_trades();
  for (const std::string& id : {short_, long_}) {
    UpdateTradeInput in;
    in.id = id;
    in.notes = json::Change<std::string>::set(id == short_ ? "Breakout above the range failed" : "no breakout here");
    ASSERT_TRUE(service_->update_trade(in));
  }
  saved([&] { auto in = save("2026-10-02"); in.content = "A BREAKOUT day"; return in; }());
  saved([&] { auto in = save("2026-10-09"); in.content = "Later breakout"; return in; }());
  events();

  // The query is trimmed before it is measured, so " b " counts as one letter.
  refused(service_->search({" b ", std::nullopt}), Code::invalid_input, "search for two letters or more");
  auto hits = service_->search({"  BreakOut ", std::nullopt});
  ASSERT_TRUE(hits) << hits.error().message;
  std::vector<std::string> got;
  for (const SearchHit& h : hits->hits) got.push_back(h.kind + "|" + h.id + "|" + h.title + "|" + h.snippet + "|" + h.date);
  // Newest date first, and on the shared date, 2 October, the trade comes before the day. Matching
  // ignores case, but snippets keep the text as written. The bytes \xC2\xB7 are the UTF-8 middle
  // dot in a trade's title.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "day|2026-10-09|Fri 9 Oct|Later breakout|2026-10-09",
                     "trade|" + short_ + "|NQ short \xC2\xB7 Fri 2 Oct|Breakout above the range failed|2026-10-02",
                     "day|2026-10-02|Fri 2 Oct|A BREAKOUT day|2026-10-02",
                     "trade|" + long_ + "|NQ long \xC2\xB7 Wed 30 Sep|no breakout here|2026-09-30",
                 }));
  // A limit of 0 is raised to 1, as for the recent days.
  EXPECT_EQ(service_->search({"breakout", 0u})->hits.size(), 1u);
  EXPECT_TRUE(events().empty());

  // A trade in the Trash is neither searched nor given files.
  ImportInfo import;
  import.id = "imp-1";
  // These fills start ten minutes after the short was opened and nine after it was closed. The
  // position is flat by then, so they form a trade of their own, named by i-in.
  ASSERT_TRUE(service_->store_new_fills({buy("i-in", "1", "100", kFri2Oct + 600), sell("i-out", "1", "99", kFri2Oct + 660)},
                                        FillStoreKind::import, import));
  const std::string imported = trade_id("acc-1", "NQZ6.CME", "i-in");
  UpdateTradeInput note;
  note.id = imported;
  note.notes = json::Change<std::string>::set("Imported breakout");
  ASSERT_TRUE(service_->update_trade(note));
  // Found before the deletion, so the empty result afterwards is due to the Trash and not to the
  // query.
  EXPECT_EQ(service_->search({"imported", std::nullopt})->hits.size(), 1u);
  ASSERT_TRUE(service_->delete_trade(IdInput{imported}));
  // The update and the deletion have announced themselves by now; refused() below needs an empty
  // queue.
  events();
  EXPECT_TRUE(service_->search({"imported", std::nullopt})->hits.empty());
  AddAttachmentInput in = file("abc");
  in.date.reset();
  in.trade_id = imported;
  // A trade in the Trash is answered just like an id that never existed.
  refused(service_->add_attachment(in), Code::not_found, "no trade " + imported);

}

}  // namespace
}  // namespace corvane::journal
