/*
 * Runs package extraction as a job. ExtractJob's lambda opens the package through OpenPackage and
 * unseals it with the password's 8-bit bytes. It then either copies the entry list into the
 * outcome or hands the reader to ExtractPackage, whose progress callback reports each step and
 * answers the job's cancel flag. Every problem becomes a message through the job's prompts, so the
 * caller only reads the ExtractOutcome afterwards. DefaultExtractFolder is pure string work on the
 * package path.
 */
#include "desktop/packaging/extract_job.h"

#include "desktop/app/language.h"
#include "desktop/packaging/entry_names.h"
#include "desktop/packaging/package_format.h"
#include "desktop/packaging/package_reader.h"
#include "platform/error.h"

namespace quillet {
namespace {

constexpr uint32_t kMsgNotEncrypted = 214;  // "That is not an encrypted file"

void Tell(JobContext& job, const std::string& text, CaptionRole caption = CaptionRole::Error,
          MessageIcon icon = MessageIcon::Error) {
  job.prompts.ShowMessage(Message::FromText(text, caption, icon));
}

// Returns false only after showing exactly one message, so the caller just returns. A wrong
// password gets its own wording, which also allows for a damaged package. Any other unseal error
// is shown with the package path.
bool OpenAndUnseal(JobContext& job, const ExtractRequest& request, PackageReader* reader) {
  if (const std::string problem = OpenPackage(request.package, reader); !problem.empty()) {
    Tell(job, problem);
    return false;
  }
  const PackageError unsealed = reader->Unseal(PackagePasswordBytes(request.password));
  if (unsealed == PackageError::WrongPassword) {
    Tell(job, "wrong password (or the package is damaged); nothing was extracted");
    return false;
  }
  if (unsealed != PackageError::None) {
    Tell(job, request.package + ": " + PackageErrorText(unsealed));
    return false;
  }
  return true;
}

// DestinationRefused and FilesExist end with a single message, since nothing was written in those
// cases. Otherwise each refused name gets a warning and each failed entry an error. A closing
// summary counts what was written and says "Stopped after" when the job was cancelled.
void TellReport(JobContext& job, const ExtractRequest& request, const ExtractOutcome& outcome) {
  const ExtractReport& report = outcome.report;
  if (outcome.result == ExtractResult::DestinationRefused) {
    Tell(job, "nothing was extracted: " + DestinationRefusalText(report.destination, request.destination));
    return;
  }
  if (outcome.result == ExtractResult::FilesExist) {
    std::string text;
    for (const auto& name : report.existing) text += "already present: " + name + "\n";
    Tell(job, text + "nothing was extracted: files already exist in " + request.destination);
    return;
  }
  for (const auto& name : report.refused) {
    Tell(job, "refused " + name + ": the name would leave the destination folder", CaptionRole::Warning,
         MessageIcon::Warning);
  }
  for (const auto& [name, error] : report.failed) {
    Tell(job, "cannot write " + name + ": " + ExtractErrorText(error));
  }
  Tell(job,
       std::string(outcome.cancelled ? "Stopped after " : "Extracted ") + std::to_string(report.files) +
           " file(s) and " + std::to_string(report.folders) + " folder(s) into " + request.destination + ".",
       CaptionRole::Information, MessageIcon::Information);
}

}  // namespace

// A read failure carries the platform text for the file error the reader filled in. NotAPackage
// gets the English form of message 214, and every other error falls back to PackageErrorText.
std::string OpenPackage(const std::string& package, PackageReader* reader) {
  uint32_t fileError = 0;
  const PackageError opened = reader->Open(package, &fileError);
  switch (opened) {
    case PackageError::None: return {};
    case PackageError::CannotRead: return "cannot read " + package + ": " + platform::Win32ErrorText(fileError);
    case PackageError::NotAPackage: return package + ": " + EnglishString(kMsgNotEncrypted);
    default: return package + ": " + PackageErrorText(opened);
  }
}

// "/home/a/report.pkg" gives "/home/a/report". "/home/a/.hidden" (dot at the name's start),
// "a/b.dir/file" (dot only in a folder name) and "x." (trailing dot) each get "-files" appended
// instead.
std::string DefaultExtractFolder(const std::string& package) {
  const size_t slash = package.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = package.find_last_of('.');
  if (dot != std::string::npos && dot > nameStart && dot + 1 < package.size()) return package.substr(0, dot);
  return package + "-files";
}

JobWork ExtractJob(ExtractRequest request, ExtractOutcome* outcome) {
  return [request = std::move(request), outcome](JobContext& job) {
    *outcome = {};
    PackageReader reader;
    if (!OpenAndUnseal(job, request, &reader)) return;
    outcome->unsealed = true;
    if (request.listOnly) {
      outcome->entries = reader.Entries();
      outcome->result = ExtractResult::Done;
      return;
    }
    const std::string stage = "Extracting into " + request.destination;
    // The callback captures job and stage by reference and is only called inside ExtractPackage,
    // while this frame is alive. Returning false once the job is cancelled makes ExtractPackage
    // stop between entries.
    ExtractOptions options{.overwrite = request.overwrite, .progress = [&](uint64_t done, uint64_t total) {
                             job.progress.Report({stage, done, total});
                             return !job.cancel.Cancelled();
                           }};
    outcome->result = ExtractPackage(reader, request.destination, options, &outcome->report);
    // Only Stopped counts as cancelled, so Succeeded() is false after a partial extraction even
    // though some files were written.
    outcome->cancelled = outcome->result == ExtractResult::Stopped;
    TellReport(job, request, *outcome);
  };
}

}  // namespace quillet
