// The wall clock and the local time zone, for time stamps shown to users or stored in archives.
#pragma once

#include <cstdint>

namespace quillet::platform {

struct LocalDateTime {
  int year = 1970;  // e.g. 2024
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;   // 0..60 (a leap second stays as the system reports it)
};

int64_t NowUnixSeconds();
// In the machine's time zone (TZ, else /etc/localtime).
LocalDateTime ToLocalDateTime(int64_t unixSeconds);

}  // namespace quillet::platform
