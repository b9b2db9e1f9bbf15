// Runs the built cofferctl as the tests do: in its own session, so it has no controlling terminal
// to ask on, with standard input empty, and its two outputs kept apart.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace quillet::test {

struct CofferctlOutcome {
  int status = -1;
  std::string out;  // stdout
  std::string err;  // stderr
};

// `environment` ("NAME=value ...") is set for it; it runs in `folder` when one is given.
inline CofferctlOutcome RunCofferctl(const std::string& arguments, const std::string& environment = "",
                                     const std::string& folder = "") {
  TempDir dir;
  CofferctlOutcome run;
  const std::string cd = folder.empty() ? "" : "cd '" + folder + "' && ";
  run.status = RunCommand(cd + "env " + environment + " setsid -w '" + BinDir() + "/cofferctl' " + arguments +
                              " 2>'" + dir / "err" + "' </dev/null",
                          &run.out);
  run.err = ReadFileText(dir / "err");
  return run;
}

}  // namespace quillet::test
