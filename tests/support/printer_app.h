// quillmnu-printer-app as the tests run it: its server on a free loopback port, with its spool,
// output folder, log and domain socket in a scratch folder of its own, and its sub-commands run
// against that server only. Every wait has a time-out; the server is stopped at the end.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/cups_server.h"
#include "support/scratch_dir.h"

namespace quill::testing {

class PrinterApp {
 public:
  // `environment`: added to the server's and the sub-commands' (LD_PRELOAD, for one).
  explicit PrinterApp(std::string binary, std::vector<std::string> environment = {});
  ~PrinterApp();
  PrinterApp(const PrinterApp&) = delete;
  PrinterApp& operator=(const PrinterApp&) = delete;

  // Adds to the environment of what starts from now on ("NAME=value").
  void addEnvironment(std::string variable) { extra_.push_back(std::move(variable)); }
  // Adds to the server's alone (a library preloaded to make its device fail).
  void addServerEnvironment(std::string variable) { serverExtra_.push_back(std::move(variable)); }
  // Adds a setting of the server's own ("preview-page-limit=5"), given as -o at its start.
  void addServerOption(std::string option) { serverOptions_.push_back(std::move(option)); }

  // Starts the server (on the same port and folder as before, after a stop) and waits until it
  // answers; false, with why in log(), when it does not.
  bool start();
  // Stops the server (SIGTERM) and waits for its end.
  bool stop();

  int port() const { return port_; }
  // The server's process, while it runs.
  pid_t pid() const { return server_ ? server_->pid() : -1; }
  // Kills the server (SIGKILL), as a crash would end it, and reaps it.
  void kill();
  // Whether the server has ended (it is reaped then).
  bool ended();
  const ScratchDir& dir() const { return dir_; }
  std::string printerUri(const std::string& name) const;
  // The file an "output:NAME" device writes.
  std::string outputFile(const std::string& name) const;
  std::string log() const;

  // Runs a sub-command ("add", "-d", "epson", ...) against this server.
  CommandResult run(const std::vector<std::string>& arguments, int timeoutMs = 20000) const;
  // Adds a printer of this driver on this device ("add -d NAME -m DRIVER -v DEVICE").
  CommandResult addPrinter(const std::string& name, const std::string& driver,
                           const std::string& device) const;
  // The environment the sub-commands run in ("NAME=value"): the server's folder and socket.
  std::vector<std::string> environment() const;
  // Runs another program with the same environment.
  CommandResult runProgram(const std::vector<std::string>& argv, int timeoutMs = 20000) const;
  RunningCommand beginProgram(const std::vector<std::string>& argv) const;

  // The printer's job states by job id, as the jobs sub-command lists them.
  std::vector<std::pair<int, std::string>> jobs(const std::string& printer) const;
  // Whether the job reached a state of its end (completed, aborted, canceled) within the time;
  // that state, or "" when it did not.
  std::string waitForJobEnd(const std::string& printer, int job, int timeoutMs = 20000) const;

 private:
  std::string binary_;
  std::vector<std::string> extra_;
  std::vector<std::string> serverExtra_;
  std::vector<std::string> serverOptions_;
  ScratchDir dir_;
  int port_ = 0;
  RunningCommand server_;
};

// A job sent by ipptool's Print-Job, with the document format and job attributes given
// ("keyword escp-typeface courier"); the job's id, or 0.
int printJob(const PrinterApp& app, const std::string& printer, const std::string& file,
             const std::string& format, const std::vector<std::string>& attributes = {});

// An attribute of the job or the printer as ipptool shows it ("job-state-message (textWith...) =
// ..."), or "".
std::string attribute(const PrinterApp& app, const std::string& printer, const std::string& name,
                      int job = 0);

}  // namespace quill::testing
