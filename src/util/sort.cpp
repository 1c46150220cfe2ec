#include "util/sort.h"

#include "screen/field_list.h"
#include "screen/record_view.h"
#include "screen/screen.h"
#include "services/disk_checks.h"
#include "services/records.h"
#include "store/record_format.h"
#include "util/sort_order.h"

namespace orbdex {

std::vector<std::uint32_t> SortOrder(const std::vector<std::string_view>& keys) {
  const BigArray<std::uint32_t> order =
      SortOrderOf(static_cast<std::uint32_t>(keys.size()), [&keys](std::uint32_t i) { return keys[i]; });
  return std::vector<std::uint32_t>(order.begin(), order.end());
}

void SortSetup(App& app) {
  AppState& st = app.state;
  st.list.title = " SORT BY ";
  for (int k : {1, 2, 4, 6}) st.keyLabels[k].clear();
  st.keyLabels[9] = "Accept";
  st.keyLabels[10] = "Cancel";
  ShowKeyBar(app);
  ShowFieldList(app, FieldListOp::Draw);
}

void SortRecords(App& app) {
  AppState& st = app.state;
  Console& con = app.console;
  const DiskCheck check = CheckBeforeWrite(app);
  if (check == DiskCheck::Refused) {
    // Said so; it ends in Browse mode on record 1, as every sort does (a
    // DataFile gone from disk has been followed by the new-file question).
    if (app.data.IsOpen()) {
      st.currentRecord = 1;
      ShowRecordReadAnew(app);
    }
    return;
  }
  StartBusy(app);
  con.GotoXY(14, 10);
  con.Write("% Completed:");
  con.Show();  // the box and its text, before the work that draws nothing

  // Map the DataFile instead of reading it: only the line positions are
  // held.
  const int field = st.list.selection;
  MappedRecords records = app.data.MapRecords();
  const LineIndex& lines = records.lines;
  // Find each key in its line when it is needed; the line index is all
  // that is held for it.
  auto keyOf = [&lines, field](std::uint32_t i) -> std::string_view { return FieldOf(lines[i], field); };
  BigArray<std::uint32_t> order =
      SortOrderOf(static_cast<std::uint32_t>(lines.size()), keyOf, [&con] { return con.InterruptWaiting(); });
  if (order.size() != lines.size()) con.CheckInterrupt();  // given up for an interrupt, which ends it

  std::int64_t shown = -1;
  bool sorted = app.data.RewriteInOrder(st.layout, records, {order.data(), order.size()},
                                        [&](std::int64_t done, std::int64_t total) {
                                          // The figure only grows, so writing it when it changes shows the
                                          // same.
                                          std::int64_t percent = done * 100 / total;
                                          if (percent != shown) {
                                            con.GotoXY(27, 10);
                                            con.WriteInt(percent);
                                            shown = percent;
                                          }
                                        });
  records = MappedRecords{};
  st.busy = false;
  // The system refused the rename: the DataFile is as it was.
  if (int refused = app.data.lastWrite().refused) CheckIo(app, refused);
  if (!sorted || check == DiskCheck::Changed) {
    // Changed while it ran, the file stays as the other program left it;
    // changed before, it was sorted as it was then. Either way, read anew.
    ReadAnew(app, 1);
    return;
  }
  // Every sort ends on record 1.
  ShowInBrowse(app, {app.data.recordCount(), 1});
}

}  // namespace orbdex
