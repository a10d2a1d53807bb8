// chart.set_link over the layout service: the link check before anything is read, the
// group's symbol taken from its first other member in tile-id order (chart-10 before
// chart-2), marks and view dropped only when the symbol changes, `all`, leaving a group,
// and one event per call.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "support/layout_fixture.hpp"
#include "runtime/layout/chart/chart_link.hpp"

namespace corvane::runtime::layout {
namespace {

using host::ToolErrorCode;

constexpr std::string_view kEs = "ESZ6.CME";
constexpr std::string_view kNq = "NQZ6.CME";

class ChartLinkTest : public LayoutFixture {
 protected:
  // chart-1 ES in group 2, chart-10 NQ in group 2, chart-2 ES unlinked; each with a mark
  // and a view.
  void SetUp() override {
    LayoutFixture::SetUp();
    s_ = start();
    ASSERT_TRUE(edit(*s_, [](Layout& l) -> Answer<void> {
      const std::tuple<const char*, std::string_view, std::optional<std::string>> charts[] = {
          {"chart-1", kEs, "2"}, {"chart-10", kNq, "2"}, {"chart-2", kEs, std::nullopt}};
      for (const auto& [tile, instrument, group] : charts) {
        auto c = chart(tile, instrument);
        c.link_group = group;
        protocol::Annotation mark;
        mark.id = std::string("ann-") + tile;
        c.annotations.push_back(mark);
        c.viewport = protocol::Viewport{};
        l.charts.insert_or_assign(tile, c);
      }
      l.active_chart_id = "chart-2";
      return {};
    }));
    (void)events();
  }
  Answer<protocol::ChartChangeOutput> link(std::string_view in) {
    auto input = json::from_text<protocol::ChartSetLinkInput>(in);
    EXPECT_TRUE(input) << in;
    return testing::run_task(io_, set_chart_link(s_, kAgent, std::move(*input)));
  }
  ChartState stored(const std::string& tile) { return s_->get_layout(std::nullopt)->charts.at(tile); }
  struct Seen {
    std::string instrument;
    std::optional<std::string> group;
    bool marks;
  };
  Seen seen(const std::string& tile) {
    const auto c = stored(tile);
    return {c.instrument.str(), c.link_group, !c.annotations.empty() && c.viewport.has_value()};
  }

  std::shared_ptr<LayoutService> s_;
};

TEST_F(ChartLinkTest, RefusedLinksReadNothing) {
  const auto before = s_->get_layout(std::nullopt)->revision;
  for (std::string_view bad : {"5", "12", "a", "", " 0 "}) {
    auto r = link(fmt::format(R"({{"link":"{}","layoutId":"nowhere"}})", bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().code, ToolErrorCode::invalid_input);
    EXPECT_EQ(r.error().message, fmt::format("link must be 1, 2, 3, 4 or null, not \"{}\"", bad));
  }
  auto missing = link(R"({"tileId":"chart-9","link":"1"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "no chart tile chart-9");
  EXPECT_EQ(s_->get_layout(std::nullopt)->revision, before);
  EXPECT_TRUE(events().empty());
}

TEST_F(ChartLinkTest, JoiningTakesTheGroupsSymbol) {
  // chart-2 (the active chart) joins group 2: chart-1 comes first and shows ES, its own.
  auto same = link(R"({"link":" 2 "})");
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_EQ(same->chart.tile_id, "chart-2");
  EXPECT_EQ(seen("chart-2").instrument, kEs);
  EXPECT_EQ(seen("chart-2").group, "2");
  EXPECT_TRUE(seen("chart-2").marks);  // same symbol: marks and view kept
  EXPECT_EQ(chart_link_summary(*same), "chart-2 on link 2 · ESZ6.CME");
  // chart-1 rejoining skips itself: chart-10 (before chart-2) shows NQ.
  auto moved = link(R"({"tileId":"chart-1","link":"2"})");
  ASSERT_TRUE(moved);
  EXPECT_EQ(seen("chart-1").instrument, kNq);
  EXPECT_FALSE(stored("chart-1").viewport);
  EXPECT_TRUE(stored("chart-1").annotations.empty());
  // A group nobody is in changes nothing else.
  ASSERT_TRUE(link(R"({"tileId":"chart-10","link":"4"})"));
  EXPECT_EQ(seen("chart-10").instrument, kNq);
  EXPECT_TRUE(seen("chart-10").marks);
  // Leaving keeps symbol, marks and view.
  auto left = link(R"({"tileId":"chart-2","link":null})");
  ASSERT_TRUE(left);
  EXPECT_EQ(seen("chart-2").group, std::nullopt);
  EXPECT_TRUE(seen("chart-2").marks);
  EXPECT_EQ(chart_link_summary(*left), "chart-2 unlinked");
  const auto published = events();
  ASSERT_EQ(published.size(), 4u);
  EXPECT_EQ(published[1].reason, "chart.set_link");
  EXPECT_EQ(published[1].tile_id, "chart-1");
  EXPECT_EQ(published[0].tile_id, std::nullopt);
}

TEST_F(ChartLinkTest, AllChartsFollowTheNamedOne) {
  auto all = link(R"({"tileId":"chart-10","link":"1","all":true})");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->chart.tile_id, "chart-10");
  for (const std::string tile : {"chart-1", "chart-10", "chart-2"}) {
    EXPECT_EQ(seen(tile).instrument, kNq) << tile;
    EXPECT_EQ(seen(tile).group, "1") << tile;
  }
  EXPECT_TRUE(seen("chart-10").marks);
  EXPECT_FALSE(seen("chart-1").marks);
  ASSERT_TRUE(link(R"({"all":true})"));
  for (const std::string tile : {"chart-1", "chart-10", "chart-2"}) {
    EXPECT_EQ(seen(tile).group, std::nullopt) << tile;
    EXPECT_EQ(seen(tile).instrument, kNq) << tile;
  }
}

}  // namespace
}  // namespace corvane::runtime::layout
