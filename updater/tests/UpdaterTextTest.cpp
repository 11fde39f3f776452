/*
 * Checks the texts, the percentage and the refresh pacing behind the updater's progress display,
 * without opening a window. The text and percentage functions are compared by exact output; the
 * pacer keeps a count between calls, so each scenario gets its own object and depends on the order
 * of its calls.
 */
#include <gtest/gtest.h>

#include "updater/UpdaterText.h"

namespace {

TEST(UpdaterText, ChangeListNumbersLineUpFromTheTenthItem) {
  std::vector<update::ChangeItem> changes;
  for (int i = 1; i <= 12; ++i) changes.push_back({update::kChangeFix, u"修正 " + std::u16string(1, char16_t('a' + i - 1))});
  const std::string text = updater::ChangeListText({3, 5, 1, 10227}, {3, 6, 0, 1}, changes);
  EXPECT_EQ(text.rfind("当前版本 3.5.1.10227\r\n最新版本 3.6.0.1\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("    1.   修正 a \r\n"), std::string::npos) << text;
  // A one-digit number is followed by three spaces and a two-digit one by a single space, which
  // keeps the item texts in line.
  EXPECT_NE(text.find("    9.   修正 i \r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    10. 修正 j \r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    12. 修正 l \r\n"), std::string::npos) << text;
}

TEST(UpdaterText, AmountAndPercentage) {
  // The total chooses the unit for both amounts: 512 bytes of almost a megabyte read 0.50KB, and
  // that total, one byte short, rounds to 1024.00KB.
  const struct {
    double done, total;
    const char* text;
  } amounts[] = {
      {1.5 * 1024 * 1024, 3 * 1024 * 1024, "已下载：1.50MB / 3.00MB"},
      {512 * 1024, 1024 * 1024, "已下载：0.50MB / 1.00MB"},
      {512, 1024 * 1024 - 1, "已下载：0.50KB / 1024.00KB"},
      {0, 1024, "已下载：0.00KB / 1.00KB"},
      {100, 209, "已下载：100B / 209B"},
      {209, 209, "已下载：209B / 209B"},
  };
  for (const auto& a : amounts) EXPECT_EQ(updater::DownloadedText(a.done, a.total), a.text);
  // 200 / 3 is cut to 66, not rounded to 67.
  EXPECT_EQ(updater::ProgressPercent(2, 3), 66);
  EXPECT_EQ(updater::ProgressPercent(5, 0), 0);  // total not known yet
}

TEST(UpdaterText, OnlyEveryTwentiethNoticeAndTheLastRefresh) {
  updater::ProgressPacer pacer;
  std::vector<int> refreshed;
  for (int notice = 1; notice <= 45; ++notice) {
    if (pacer.ShouldRefresh(notice, 1000)) refreshed.push_back(notice);
  }
  EXPECT_EQ(refreshed, (std::vector<int>{20, 40}));
  // The notice that completes the transfer always refreshes, and restarts the count.
  updater::ProgressPacer last;
  EXPECT_FALSE(last.ShouldRefresh(1, 10));
  EXPECT_TRUE(last.ShouldRefresh(10, 10));
  for (int i = 0; i < 19; ++i) EXPECT_FALSE(last.ShouldRefresh(1, 10));
  EXPECT_TRUE(last.ShouldRefresh(1, 10));
}

}  // namespace
