// The jobs that commands could not settle: a CUPS or IPP job whose cancel went unanswered may
// still print. They are kept in a file of the user's, so that the next command to the same
// server, in this run or a later one (a script's retry is a new process), asks about them first
// and cancels those still waiting, and a retry never queues a second copy behind the first.
//
// $XDG_STATE_HOME/quillmnu/unsettled-jobs, by default under ~/.local/state: one job a line, its
// id (with '+' when the printer holds the job itself), server and printer URI, by tabs. Every
// change is read, made and written under an exclusive lock of the folder's, written to a
// temporary file, synced and renamed into place, so that runs failing at the same instant keep
// every entry and a run that ends halfway never leaves half a list.
#pragma once

#include <string>
#include <vector>

namespace quill {

struct UnsettledJob {
  std::string serverKey;   // one server, whatever its queue: "host:port" or a socket's path
  std::string printerUri;  // where the job was sent
  int id = 0;
  bool printerHoldsJob = false;  // an IPP printer: processing means printing
  friend bool operator==(const UnsettledJob&, const UnsettledJob&) = default;
};

// The file the list is kept in; empty when neither XDG_STATE_HOME nor HOME names a folder.
std::string unsettledJobsPath();

// The jobs of the list that were sent to this server, oldest first; none when there is no list.
std::vector<UnsettledJob> unsettledJobsOf(const std::string& serverKey);

// Adds the job to the list; empty when it was recorded, else why not, in words that name the
// file ("/home/a/.local/state/quillmnu/unsettled-jobs: Read-only file system").
std::string recordUnsettledJob(const UnsettledJob& job);

// Takes the jobs off the list, in one pass however long it is; why not, as above.
std::string forgetUnsettledJobs(const std::vector<UnsettledJob>& settled);

}  // namespace quill
