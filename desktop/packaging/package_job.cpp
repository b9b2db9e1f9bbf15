/*
 * Runs a package build as a job. BuildPackage checks a normalized copy of the request (names,
 * destination, items, password) and reports each refusal through the job's prompts before anything
 * is written. It then walks the selection once to count files and bytes, so PackProgress reports
 * against a known total. The selection goes to the exe or zip writer through the Select template,
 * which wires the writer's per-file callback to PackProgress. The writer fills a temporary file
 * beside the destination; only a whole, uncancelled result is renamed into place, and every other
 * path deletes the temporary file.
 */
#include "desktop/packaging/package_job.h"

#include <algorithm>
#include <cstdio>

#include "desktop/app/language.h"
#include "desktop/app/password_rules.h"
#include "desktop/packaging/exe_package_writer.h"
#include "desktop/packaging/package_format.h"
#include "desktop/packaging/zip_package_writer.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_info.h"
#include "platform/paths.h"
#include "platform/random.h"

namespace quillet {
namespace {

// Shows plain text as an error, with error caption and icon, through the job's prompts.
void Tell(JobContext& job, const std::string& text) {
  job.prompts.ShowMessage(Message::FromText(text, CaptionRole::Error, MessageIcon::Error));
}

// A name beside the destination that no one else picks: "<destination>.part-<8 hex digits>".
std::string TemporaryName(const std::string& destination) {
  // Four random bytes give eight hex digits; hex needs a ninth char for snprintf's terminating
  // NUL. E.g. bytes 0a 1b 2c 3d turn out.zip into out.zip.part-0a1b2c3d.
  uint8_t bytes[4];
  platform::FillRandom(bytes);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
  return destination + ".part-" + hex;
}

// Progress counts files and bytes together: a file counts its size plus one, so that empty
// files move it too.
class PackProgress {
 public:
  PackProgress(JobContext& job, std::string stage, uint64_t total)
      : job_(job), stage_(std::move(stage)), total_(total) {
    // Reporting zero at once puts the stage text on screen before the first file is done.
    job_.progress.Report({stage_, 0, total_});
  }
  // After each file; false once the job is cancelled.
  bool FileTaken(const std::string& nativePath) {
    platform::FileInfo info;
    // Uses the same one-plus-size rule as CountWork, so both agree. A 100-byte file adds 101, and
    // a file whose info cannot be read still adds 1.
    done_ += 1 + (platform::QueryFileInfo(nativePath, true, &info) == platform::ERROR_SUCCESS ? info.size : 0);
    // Sizes read here can differ from those counted earlier, so done_ is clamped and the report
    // never passes the total.
    job_.progress.Report({stage_, std::min(done_, total_), total_});
    // This is what the writer's file-taken callback returns, so a cancel stops the writer after
    // the current file.
    return !job_.cancel.Cancelled();
  }

 private:
  JobContext& job_;
  std::string stage_;
  uint64_t total_;
  uint64_t done_ = 0;
};

// Every selected item must be a file or a folder of the request's folder.
bool ItemsExist(JobContext& job, const PackageRequest& request) {
  // Gathers every failing name, one per line, so the user sees them all in one message instead of
  // only the first.
  std::string problems;
  for (const auto& name : request.names) {
    platform::FileInfo info;
    const uint32_t error = platform::QueryFileInfo(platform::JoinPath(request.folder, name), true, &info);
    if (error != platform::ERROR_SUCCESS) {
      problems += (problems.empty() ? "" : "\n") + name + ": " + platform::Win32ErrorText(error);
    } else if (info.kind != platform::FileKind::File && info.kind != platform::FileKind::Directory) {
      problems += (problems.empty() ? "" : "\n") + name + " is neither a file nor a folder";
    }
  }
  if (!problems.empty()) Tell(job, problems);
  return problems.empty();
}

// Refuses a destination whose parent folder is missing, which is a folder, or which exists while
// replace is off. A destination whose info cannot be queried passes, as a missing one does.
bool DestinationUsable(JobContext& job, const PackageRequest& request) {
  const std::string parent = platform::ParentPath(request.destination);
  if (!platform::DirectoryExists(parent)) {
    Tell(job, "there is no folder " + parent);
    return false;
  }
  platform::FileInfo existing;
  if (platform::QueryFileInfo(request.destination, true, &existing) == platform::ERROR_SUCCESS) {
    if (existing.kind == platform::FileKind::Directory) {
      job.prompts.ShowMessage(Message::FromString(kPathIsFolder, CaptionRole::Error, MessageIcon::Error));
      return false;
    }
    if (!request.replace) {
      Tell(job, request.destination + " already exists and is not to be replaced");
      return false;
    }
  }
  return true;
}

// The files below the selected items and their bytes, as the writers will walk them.
uint64_t CountWork(const PackageRequest& request, const CancelToken& cancel, size_t* files) {
  uint64_t total = 0;
  *files = 0;
  for (const auto& name : request.names) {
    // Only File items are counted. Returning false on cancel stops the walk, so a cancelled count
    // is partial; BuildPackage checks the token before writing.
    WalkSelectedItem(request.folder, name, [&](const PackageTreeItem& item) {
      if (item.kind == PackageTreeItem::Kind::File) {
        platform::FileInfo info;
        total += 1 + (platform::QueryFileInfo(item.nativePath, true, &info) == platform::ERROR_SUCCESS ? info.size : 0);
        ++*files;
      }
      return !cancel.Cancelled();
    });
  }
  return total;
}

// Yes: the temporary file holds a whole package. No: writing failed and the reason was shown.
// Stopped: cancelled, with no message.
enum class Written { Yes, No, Stopped };

// Both writers take the selection the same way.
template <typename Writer>
void Select(Writer& writer, const PackageRequest& request, PackProgress& progress) {
  // Begin must come first so every later Add is taken relative to request.folder. The callback
  // holds progress by reference; progress lives in BuildPackage and outlives the writer.
  writer.Begin(request.folder);
  writer.SetFileTaken([&](const std::string& path) { return progress.FileTaken(path); });
  for (const auto& name : request.names) writer.Add(name);
}

Written WriteExe(JobContext& job, const PackageRequest& request, const std::string& temporary,
                 PackProgress& progress) {
  ExePackageWriter writer;
  Select(writer, request, progress);
  // The exe writer can already be stopped by its callback during the Adds, so a stop or cancel
  // here skips Write. End runs on this path as on the other.
  if (writer.Stopped() || job.cancel.Cancelled()) {
    writer.End();
    return Written::Stopped;
  }
  const ExeWriteResult result = writer.Write(temporary, request.password);
  writer.End();
  switch (result) {
    case ExeWriteResult::Written: return Written::Yes;
    case ExeWriteResult::OutOfMemory:
      Tell(job, EnglishString(kMsgCannotAllocateMemory) +
                    " (the whole selection is held in memory, and no file may reach 4 GiB)");
      break;
    case ExeWriteResult::CannotCreate:
      Tell(job, "cannot create a file in " + platform::ParentPath(temporary));
      break;
    case ExeWriteResult::NoStub:
      Tell(job, EnglishString(kMsgCannotGetExtractModule) + " (" +
                    platform::JoinPath(platform::ProgramDir(), kStubFileName) + ")");
      break;
    case ExeWriteResult::WriteFailed:
      Tell(job, "the package could not be written in " + platform::ParentPath(temporary));
      break;
  }
  return Written::No;
}

Written WriteZip(JobContext& job, const PackageRequest& request, const std::string& temporary,
                 PackProgress& progress) {
  ZipPackageWriter writer;
  Select(writer, request, progress);
  // Unlike the exe form, the zip writer walks the trees inside Write, so there is no stop check
  // before it.
  const ZipPackageResult result = writer.Write(temporary, request.password);
  writer.End();
  // A stop also sets error to ERROR_CANCELLED, so it is tested first and ends silently as Stopped.
  if (result.stopped) return Written::Stopped;
  // A refused password also sets error, so it is tested before the generic error to give the
  // specific message.
  if (result.passwordRefused) {
    Tell(job, std::string(kZipPasswordRefusedText) + "; no archive was written");
    return Written::No;
  }
  if (result.error != 0) {
    Tell(job, "the archive could not be written: " + platform::Win32ErrorText(result.error));
    return Written::No;
  }
  // The user asked for every item; an archive without some of them is not what was asked for.
  if (!result.skipped.empty()) {
    std::string text;
    for (const auto& [name, error] : result.skipped) {
      text += "cannot read " + name + ": " + platform::Win32ErrorText(error) + "\n";
    }
    Tell(job, text + "no archive was written");
    return Written::No;
  }
  return Written::Yes;
}

}  // namespace

// Trims trailing slashes in place ("Reports//" becomes "Reports"; a lone "/" stays and is refused
// for its slash). Then it refuses empty, dot and nested names and duplicates, returning the first
// problem found.
std::string CheckItemNames(std::vector<std::string>* names) {
  if (names->empty()) return "name at least one file or folder of the current folder";
  for (auto& name : *names) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
      return "'" + name + "' is not the name of an item in the current folder (cd to the folder that holds it)";
    }
  }
  // Runs after trimming, so "a" and "a/" count as the same name. Each name is looked for among
  // those before it, so the second occurrence is the one reported.
  for (size_t i = 0; i < names->size(); ++i) {
    if (std::find(names->begin(), names->begin() + long(i), (*names)[i]) != names->begin() + long(i)) {
      return "'" + (*names)[i] + "' is named twice";
    }
  }
  return {};
}

std::string PackageRequestProblem(PackageRequest* request) {
  std::string problem = CheckItemNames(&request->names);
  if (!problem.empty()) return problem;
  for (const auto& name : request->names) {
    // A plain text comparison of the joined path with the destination.
    if (platform::JoinPath(request->folder, name) == request->destination) {
      return "the package cannot be one of the items it packs";
    }
  }
  return {};
}

std::optional<Message> CheckPackagePassword(const std::u16string& password, PackageForm form,
                                            std::string* note) {
  // Cleared first, so no stale note survives a refused or plain accepted check.
  note->clear();
  const auto refuse = [](std::string text) {
    return Message::FromText(std::move(text), CaptionRole::Error, MessageIcon::Error);
  };
  // Length is counted in UTF-16 code units.
  if (password.size() < kMinimumPasswordLength) {
    return Message::FromString(kPasswordTooShort, CaptionRole::Error, MessageIcon::Error);
  }
  if (form == PackageForm::Zip) {
    if (!ZipPackageWriter::PasswordUsable(password)) return refuse(kZipPasswordRefusedText);
    return std::nullopt;
  }
  // PackagePasswordBytes gives the part the self-extracting form uses. With the six-character
  // minimum, a 10-character password whose 5th character is above U+00FF keeps 4 and is refused;
  // one whose 8th is keeps 7 and only warns.
  const size_t used = PackagePasswordBytes(password).size();
  if (used < password.size()) {
    if (used < kMinimumPasswordLength) {
      return refuse("a self-extracting package uses the password only up to its first character"
                    " above U+00FF, which leaves " + std::to_string(used) + " character(s) here; " +
                    EnglishString(kPasswordTooShort));
    }
    *note = "only the first " + std::to_string(used) + " characters of the password protect the package";
  }
  return std::nullopt;
}

PackageOutcome BuildPackage(JobContext& job, const PackageRequest& original) {
  PackageOutcome outcome;
  // A copy, because the checks trim the names in place.
  PackageRequest request = original;
  if (const std::string problem = PackageRequestProblem(&request); !problem.empty()) {
    Tell(job, problem);
    return outcome;
  }
  // The || stops at the first failing check, so at most one of these messages appears.
  if (!DestinationUsable(job, request) || !ItemsExist(job, request)) return outcome;
  std::string note;
  if (const auto refusal = CheckPackagePassword(request.password, request.form, &note)) {
    job.prompts.ShowMessage(*refusal);
    return outcome;
  }
  if (!note.empty()) {
    job.prompts.ShowMessage(Message::FromText(note, CaptionRole::Warning, MessageIcon::Warning));
  }

  size_t files = 0;
  const uint64_t total = CountWork(request, job.cancel, &files);
  const std::string temporary = TemporaryName(request.destination);
  // Starts as Stopped, so a cancel during counting takes the Stopped path below without writing.
  Written written = Written::Stopped;
  if (!job.cancel.Cancelled()) {
    PackProgress progress(job, "Packing " + std::to_string(files) + " file(s) into " + request.destination,
                          total);
    written = request.form == PackageForm::Exe ? WriteExe(job, request, temporary, progress)
                                               : WriteZip(job, request, temporary, progress);
  }
  // A cancel that arrives just after a successful write still throws the package away.
  if (written == Written::Yes && job.cancel.Cancelled()) written = Written::Stopped;
  if (written != Written::Yes) {
    // Removes the temporary file after a failure as well as after a cancel; only a Stopped result
    // sets cancelled.
    platform::DeleteFile(temporary);
    outcome.cancelled = written == Written::Stopped;
    return outcome;
  }
  // A nonzero code means the rename failed; the whole package is then deleted, not left under its
  // temporary name.
  if (const uint32_t error = platform::RenameFile(temporary, request.destination)) {
    platform::DeleteFile(temporary);
    Tell(job, "cannot put the package at " + request.destination + ": " + platform::Win32ErrorText(error));
    return outcome;
  }
  outcome.written = true;
  return outcome;
}

JobWork PackageJob(PackageRequest request, PackageOutcome* outcome) {
  // The request moves into the job; outcome must stay valid until the job has run.
  return [request = std::move(request), outcome](JobContext& job) { *outcome = BuildPackage(job, request); };
}

}  // namespace quillet
