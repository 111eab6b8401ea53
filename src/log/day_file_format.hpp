#pragma once
// The words of the day's file, shared by what writes it and what reads it back: the header, the
// line end and the GBK words of the time text and the temperature's unit.

#include <string_view>

namespace quvo::dailylog {

// The first line of every day's file, without its line end. GBK: "℃" is the two bytes A1 E6.
inline constexpr std::string_view kHeader =
    "Time(H:M:S),Voltage(V),,Current(mA),,Power(mW),,Res(mR),,Energy(mWh),,"
    "Electricity quantity(mAh),,Temperature(\xA1\xE6),,Note,";
inline constexpr std::string_view kLineEnd = "\r\n";
static_assert(kHeader.size() == 119, "records go in right after the 119-byte header");

// 年 月 日 时 分 秒 and ℃ in GBK.
inline constexpr std::string_view kYear = "\xC4\xEA";
inline constexpr std::string_view kMonth = "\xD4\xC2";
inline constexpr std::string_view kDay = "\xC8\xD5";
inline constexpr std::string_view kHour = "\xCA\xB1";
inline constexpr std::string_view kMinute = "\xB7\xD6";
inline constexpr std::string_view kSecond = "\xC3\xEB";
inline constexpr std::string_view kCelsius = "\xA1\xE6";

}  // namespace quvo::dailylog
