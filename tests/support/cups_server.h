// A CUPS scheduler of the test's own: cupsd started in a scratch folder, listening on a domain
// socket there and on a free loopback port, with its configuration, queues, spool, cache and logs
// all in that folder, so that it never meets the machine's own CUPS or another test's. The CUPS
// tools are run against it with fork and exec, never through a shell; every wait has a time-out.
#pragma once

#include <sys/types.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch_dir.h"
#include "support/script_run.h"

namespace quill::testing {

// A job's state as IPP numbers it; kUnknown when the scheduler did not answer or has no such job.
enum class JobState {
  kUnknown = 0,
  kPending = 3,
  kHeld = 4,
  kProcessing = 5,
  kStopped = 6,
  kCanceled = 7,
  kAborted = 8,
  kCompleted = 9,
};
std::ostream& operator<<(std::ostream& out, JobState state);

struct CupsJob {
  int id = 0;
  JobState state = JobState::kUnknown;
  std::string name;  // job-name: the title the client gave
};

struct CommandResult {
  int status = -1;     // the exit status; -1 when killed at the time-out, by a signal or not run
  int signal = 0;      // the signal that ended it, when one did
  std::string output;  // standard output and standard error together
};

// A command started and not yet waited for.
using RunningCommand = std::unique_ptr<ScriptRun>;

// A loopback port free when looked at (another process may take it before it is bound), or 0.
int freeLoopbackPort();

// Starts a program (by path, or a tool by name from the system folders) with exactly this
// environment; its standard input is the test's (see ScriptRun::input) when withInput, and at
// its end at once otherwise.
RunningCommand startCommand(const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment, bool withInput = false);
// Reads its output until it ends, sending it input, and reaps it; kills it at the time-out.
CommandResult finishCommand(RunningCommand& command, int timeoutMs = 10000,
                            const std::string& input = "");

// How the scheduler is set up, where a test needs it otherwise than usual.
struct CupsServerOptions {
  // PreserveJobHistory: No makes the scheduler forget each job as soon as it has ended.
  bool keepJobHistory = true;
  // Added inside the default policy, ahead of its catch-all <Limit All>, e.g.
  // "<Limit Create-Job Validate-Job>\n Order deny,allow\n Deny all\n</Limit>".
  std::string policyLimits;
};

class CupsServer {
 public:
  // Writes the configuration and starts cupsd; ok() says whether it answers.
  explicit CupsServer(CupsServerOptions options = {});
  // Stops cupsd (SIGTERM, SIGKILL after a while); the folder goes unless the test failed.
  ~CupsServer();
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;

  // Whether the scheduler is up and answering on both its socket and its port.
  bool ok() const { return why_.empty(); }
  // Why not ok(): what failed, with the scheduler's own words.
  const std::string& why() const { return why_; }
  // Whether not ok() is down to this machine (CUPS not installed, or a TMPDIR that cupsd's
  // backends cannot reach) rather than to the scheduler failing: a test skips then.
  bool missing() const { return missing_; }

  const std::string& folder() const { return dir_.path(); }
  // The domain socket: the value of CUPS_SERVER, and of -h for the CUPS tools.
  std::string server() const { return dir_.file("cups.sock"); }
  int port() const { return port_; }
  // "ipp://127.0.0.1:PORT/printers/NAME": the queue as an IPP printer.
  std::string ippUri(const std::string& queue) const;
  // What a client process needs to find this server and nothing of the machine's: CUPS_SERVER,
  // and CUPS_SERVERROOT and HOME in the folder, so no client.conf or lpoptions is read. A client
  // should not inherit LPDEST or PRINTER either.
  std::vector<std::pair<std::string, std::string>> environment() const;

  // A raw queue (no filter, no driver) sending to deviceUri, enabled and accepting; lpadminOptions
  // are added to lpadmin's arguments, e.g. {"-o", "printer-error-policy=abort-job"}.
  bool addRawQueue(const std::string& name, const std::string& deviceUri,
                   const std::vector<std::string>& lpadminOptions = {});
  // The device URI of a printer that fails every job with these printer-state-reasons
  // ("media-empty-error,offline-report"); a queue in front of it wants
  // {"-o", "printer-error-policy=abort-job"} for the job to be aborted rather than held.
  static std::string failingDeviceUri(const std::string& reasons) { return "fault:/" + reasons; }
  // The device URI of a printer that takes `seconds` over each job, saying "printing slowly"
  // meanwhile (the queue's printer-state-message), then completes it.
  static std::string slowDeviceUri(double seconds) { return "slow:/" + std::to_string(seconds); }
  bool setDefault(const std::string& name);  // the destination of a client that names none
  bool reject(const std::string& name);      // cupsreject: new jobs refused
  bool accept(const std::string& name);      // cupsaccept
  bool disable(const std::string& name);     // cupsdisable: jobs are kept, none is sent
  bool enable(const std::string& name);      // cupsenable
  bool cancel(int jobId);

  // Stops the scheduler, as a server shut down: its socket and port refuse connections.
  bool stop();
  // Starts it again on the same socket, port and folder, with the queues and jobs it had, and
  // waits until it answers.
  bool start();
  // Freezes the scheduler (SIGSTOP): connections are still accepted by the system, nothing is
  // answered. thaw() (SIGCONT) lets it go on; the destructor thaws it first.
  bool freeze();
  bool thaw();

  // Sends bytes to the queue as `lp -o raw` does and returns the job's id, or 0 when lp failed
  // (its words in lastOutput()).
  int lp(const std::string& queue, const std::string& bytes);
  // Runs a program (a CUPS tool: "lpstat", "/usr/sbin/lpadmin", ...) with this server's
  // environment, input on its standard input, killed at the time-out.
  CommandResult run(const std::vector<std::string>& argv, const std::string& input = "",
                    int timeoutMs = 10000);
  // The same, started and left running, with extraEnvironment in place of the server's own
  // values of those names: finish() reads its output until it ends and reaps it, killing it at
  // the time-out.
  RunningCommand begin(
      const std::vector<std::string>& argv, bool withInput = false,
      const std::vector<std::pair<std::string, std::string>>& extraEnvironment = {});
  CommandResult finish(RunningCommand& command, int timeoutMs = 10000,
                       const std::string& input = "");
  // The output of the last command that lp(), addRawQueue() and the others ran.
  const std::string& lastOutput() const { return lastOutput_; }

  JobState jobState(int jobId) const;
  // Every job the queue has had, ended or not, oldest first.
  std::vector<CupsJob> jobs(const std::string& queue) const;
  // Waits until the job has ended (completed, canceled or aborted) and returns its state then;
  // at the time-out, the state it has.
  JobState waitJobEnded(int jobId, int timeoutMs = 5000) const;
  bool waitJobCompleted(int jobId, int timeoutMs = 5000) const {
    return waitJobEnded(jobId, timeoutMs) == JobState::kCompleted;
  }

  // The end of the scheduler's log (LogLevel debug), at most maxBytes, for failure messages.
  std::string errorLog(std::size_t maxBytes = 20000) const;

 private:
  bool writeConfiguration();
  bool writeServerBin();
  bool launch();  // starts cupsd and waits until it answers; sets why_ if it does not
  bool admin(std::vector<std::string> argv);  // runs a tool with -h server(); true on status 0
  std::vector<std::string> commandEnvironment() const;

  CupsServerOptions options_;
  ScratchDir dir_;
  int port_ = 0;
  bool frozen_ = false;
  std::unique_ptr<ScriptRun> cupsd_;
  std::string why_;
  bool missing_ = false;
  std::string lastOutput_;
};

}  // namespace quill::testing
