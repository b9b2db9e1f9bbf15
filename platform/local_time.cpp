/*
 * Reads the wall clock and splits a Unix time into local calendar fields through localtime_r.
 */
#include "platform/local_time.h"

#include <ctime>

namespace quillet::platform {

int64_t NowUnixSeconds() { return int64_t(std::time(nullptr)); }

LocalDateTime ToLocalDateTime(int64_t unixSeconds) {
  const std::time_t t = std::time_t(unixSeconds);
  std::tm tm {};
  LocalDateTime out;
  // If the conversion fails, the defaults of LocalDateTime (1970-01-01 00:00:00) come back.
  if (::localtime_r(&t, &tm) == nullptr) return out;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  return out;
}

}  // namespace quillet::platform
