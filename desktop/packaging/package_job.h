// Building a package as a job: the checks the file list's "Encrypt files" makes before it packs,
// and the writing itself with progress and cancel. The package is written under a temporary name
// beside its destination and renamed into place once whole, so a file already there is replaced
// only by a complete package, and a failed or cancelled build leaves nothing under the name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app/job.h"

namespace quillet {

enum class PackageForm { Exe, Zip };

struct PackageRequest {
  PackageForm form = PackageForm::Exe;
  std::string folder;              // the folder the file list shows
  std::vector<std::string> names;  // its selected items, as plain names
  std::string destination;         // native absolute path of the package
  std::u16string password;
  bool replace = false;            // a file already at `destination` may be replaced
};

struct PackageOutcome {
  bool written = false;
  bool cancelled = false;
};

// The selected names as the file list gives them: plain names of the folder's entries
// ("Reports/" is taken as "Reports"), none twice. A text saying what is wrong, empty when all
// are fine.
std::string CheckItemNames(std::vector<std::string>* names);

// What is wrong with a request before anything is read: its names, and a package that would be
// one of its own items. Empty when nothing is.
std::string PackageRequestProblem(PackageRequest* request);

// The password rule of a package form: at least six characters, and only a password the form uses
// whole. A zip archive takes ASCII alone; a self-extracting package uses the password up to its
// first character above U+00FF and at most 255 characters of it, which must still leave six
// (`note` then says how many characters protect it). The message to show, nothing when accepted.
std::optional<Message> CheckPackagePassword(const std::u16string& password, PackageForm form,
                                            std::string* note);

// Checks the request, the items and the password, then builds the package, telling the user of
// every problem through the job's prompts. Progress counts the bytes of the files packed, with
// the files done and their number in the stage's words. Usable inside a larger job.
PackageOutcome BuildPackage(JobContext& job, const PackageRequest& request);

// BuildPackage as a job of its own; `outcome` is filled before the job ends.
JobWork PackageJob(PackageRequest request, PackageOutcome* outcome);

}  // namespace quillet
