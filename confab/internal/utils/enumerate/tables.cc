/*
 * Translates the service's codes into labels through constant ordered maps, each read by one
 * public function. These functions all go through the same lookup template and differ only in the
 * table and the fallback they pass, so an unknown code yields a fallback label and not an error.
 * The lock mask works differently: it is tested bit by bit against a small array and can give
 * several labels or none. Labels are copied into the returned strings, so callers hold nothing
 * that points into the tables.
 */
#include <map>

#include "confab/internal/utils/enumerate/enumerate.h"

namespace confab::internal::utils::enumerate {
namespace {

constexpr std::string_view kUnknown = "Unknown";
// Used for the two tables whose labels are lower-case words, so that the fallback matches their
// style.
constexpr std::string_view kLowerUnknown = "unknown";

// The transparent comparator std::less<> lets a string_view search a table with std::string keys
// without building a temporary string. The values are views of string literals, which live as long
// as the program.
template <class Key>
using Table = std::map<Key, std::string_view, std::less<>>;

// Code is a separate parameter from Key because the text tables are keyed by std::string but
// searched by string_view.
template <class Key, class Code>
std::string Lookup(const Table<Key>& table, const Code& code, std::string_view fallback) {
  auto found = table.find(code);
  return std::string(found == table.end() ? fallback : found->second);
}

// The numbering has gaps, and a code in one of them, such as 11 or 31, gives "Unknown". A key
// entered twice would silently keep just one of its labels.
const Table<std::int64_t> kInstanceType{
    {0, "PSTN"},
    {1, "PC"},
    {2, "Mac"},
    {3, "Android"},
    {4, "iOS"},
    {5, "Web"},
    {6, "iPad"},
    {7, "Android Pad"},
    {8, "小程序"},
    {9, "voip/sip 设备"},
    {10, "Linux"},
    {12, "Vision Pro"},
    {20, "Parlen for Touch Windows"},
    {21, "Parlen for Touch macOS"},
    {22, "Parlen for Touch Android"},
    {30, "Parlen Controller Windows"},
    {32, "Parlen Controller Android"},
    {33, "Parlen Controller iOS"},
    {81, "Solanar Phone"},
    {82, "Solanar Tablet"},
    {83, "Solanar PC"},
    {84, "Solanar Intelligent Cockpit"},
    {86, "Solanar AR/VR"},
};

// There is no entry for 3, so that code gives "Unknown".
const Table<std::int64_t> kMeetingType{
    {0, "普通会议"},        {1, "周期性会议"},     {2, "Quillo专属会议"},
    {4, "Parlen 投屏会议"}, {5, "个人会议号会议"}, {6, "网络研讨会"},
};

const Table<std::int64_t> kMeetingRecurringType{
    {0, "每天"}, {1, "每周一至周五"}, {2, "每周"}, {3, "每两周"}, {4, "每月"},
};

const Table<std::int64_t> kMeetingRecurringUntilType{
    {0, "按日期结束重复"},
    {1, "按次数结束重复"},
};

// Keys match exactly, including case. Search results use the separate key set of the next table,
// so the two cannot stand in for each other.
const Table<std::string> kMeetingStatus{
    {"MEETING_STATE_INVALID", "非法状态"}, {"MEETING_STATE_INIT", "待开始"},
    {"MEETING_STATE_CANCELLED", "已取消"}, {"MEETING_STATE_STARTED", "会议中"},
    {"MEETING_STATE_ENDED", "已删除"},     {"MEETING_STATE_NULL", "无状态"},
    {"MEETING_STATE_RECYCLED", "已回收"},
};

// The key "unknown" has a label of its own here, distinct from the "Unknown" given for a key the
// table lacks.
const Table<std::string> kMeetingStatusInSearch{
    {"unknown", "未知状态"},
    {"upcoming", "待开始"},
    {"in_progress", "进行中"},
    {"closed", "已结束"},
};

const Table<std::string> kMeetingUserJoinRole{
    {"creator", "创建者"},
    {"hoster", "主持人"},
    {"invitee", "被邀请者"},
};

// Combined roles are whole codes, not sums of bits: 5 is labelled as guest plus host, although 4
// is guest and 1 is creator. A new combination therefore needs its own entry.
const Table<std::int64_t> kMeetingUserRole{
    {0, "普通成员角色"}, {1, "创建者角色"},  {2, "主持人"},     {3, "创建者+主持人"},
    {4, "游客"},         {5, "游客+主持人"}, {6, "联席主持人"}, {7, "创建者+联席主持人"},
};

// Codes begin at 1, so a 0 from an unset field reads "unknown".
const Table<std::int64_t> kMeetingJoinType{{1, "all"}, {2, "invited"}, {3, "internal"}};
const Table<std::int64_t> kShowAllSubMeetings{{0, "no"}, {1, "yes"}};
const Table<std::int64_t> kRecordAudioDetect{{0, "未完成"}, {1, "已完成"}};
// Codes begin at 1 here too, and 0 gives "Unknown".
const Table<std::int64_t> kRecordState{{1, "录制中"}, {2, "转码中"}, {3, "转码完成"}};
const Table<std::int64_t> kRecordType{
    {0, "云录制"}, {2, "上传录制"}, {3, "文字转写"}, {4, "视频录制"}, {5, "音频录制"},
};

struct LockBit {
  std::uint32_t bit;
  std::string_view label;
};

// The order of the entries is the order of the labels in the result.
constexpr LockBit kCorpLockBits[] = {
    {1, "Text Watermark"},
    {2, "Audio Watermark"},
    {4, "Auto Recording"},
    {8, "Auto Speech Recognition"},
};

}  // namespace

std::string InstanceTypeName(std::int64_t code) { return Lookup(kInstanceType, code, kUnknown); }
std::string MeetingTypeName(std::int64_t code) { return Lookup(kMeetingType, code, kUnknown); }
std::string MeetingRecurringTypeName(std::int64_t code) {
  return Lookup(kMeetingRecurringType, code, kUnknown);
}
std::string MeetingRecurringUntilTypeName(std::int64_t code) {
  return Lookup(kMeetingRecurringUntilType, code, kUnknown);
}
std::string MeetingUserRoleName(std::int64_t code) {
  return Lookup(kMeetingUserRole, code, kUnknown);
}
std::string RecordAudioDetectName(std::int64_t code) {
  return Lookup(kRecordAudioDetect, code, kUnknown);
}
std::string RecordStateName(std::int64_t code) { return Lookup(kRecordState, code, kUnknown); }
std::string RecordTypeName(std::int64_t code) { return Lookup(kRecordType, code, kUnknown); }
std::string MeetingStatusName(std::string_view code) {
  return Lookup(kMeetingStatus, code, kUnknown);
}
std::string MeetingStatusInSearchName(std::string_view code) {
  return Lookup(kMeetingStatusInSearch, code, kUnknown);
}
std::string MeetingUserJoinRoleName(std::string_view code) {
  return Lookup(kMeetingUserJoinRole, code, kUnknown);
}
std::string MeetingJoinTypeName(std::int64_t code) {
  return Lookup(kMeetingJoinType, code, kLowerUnknown);
}
std::string ShowAllSubMeetingsName(std::int64_t code) {
  return Lookup(kShowAllSubMeetings, code, kLowerUnknown);
}

// A mask of 5 (1 + 4) gives "Text Watermark" and "Auto Recording"; 0 or 16 gives an empty list.
std::vector<std::string> CorpLockMaskNames(std::uint32_t mask) {
  std::vector<std::string> names;
  for (const LockBit& lock : kCorpLockBits) {
    if ((mask & lock.bit) != 0) names.emplace_back(lock.label);
  }
  return names;
}

}  // namespace confab::internal::utils::enumerate
