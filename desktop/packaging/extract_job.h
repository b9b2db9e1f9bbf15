// Opening a self-extracting package without running it, and recreating its tree, as a job with
// progress and cancel.
#pragma once

#include <string>
#include <vector>

#include "desktop/app/job.h"
#include "desktop/packaging/package_extractor.h"

namespace quillet {

struct ExtractRequest {
  std::string package;      // native absolute path
  std::string destination;  // the folder to extract into; unused with `listOnly`
  std::u16string password;
  bool overwrite = false;
  bool listOnly = false;    // unseal and give the entries, write nothing
};

struct ExtractOutcome {
  bool unsealed = false;
  bool cancelled = false;
  ExtractResult result = ExtractResult::Failed;
  ExtractReport report;
  std::vector<PackageEntry> entries;  // `listOnly`: every entry of the package
  // Unsealed and, unless listing, every entry written or refused by name.
  bool Succeeded() const {
    return unsealed && !cancelled && (result == ExtractResult::Done || result == ExtractResult::SomeRefused);
  }
};

// Opens `package` into `reader`: what is wrong with the file, in words, or an empty text.
std::string OpenPackage(const std::string& package, PackageReader* reader);

// The default folder of a package: its name beside it without the extension, or with "-files"
// added when it has none, so that the folder never takes the package's own name.
std::string DefaultExtractFolder(const std::string& package);

// Opens and unseals the package, then lists or extracts it. Every problem, and the count of
// what was extracted, is told through the job's prompts. Progress counts each entry as its size
// plus one; a cancel stops between two entries, and what was written so far stays.
JobWork ExtractJob(ExtractRequest request, ExtractOutcome* outcome);

}  // namespace quillet
