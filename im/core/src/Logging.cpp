// Logger registry and appender set-up over log4cplus.
#include "imcore/Logging.h"

#include <log4cplus/consoleappender.h>
#include <log4cplus/fileappender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <log4cplus/loglevel.h>
#include <log4cplus/nullappender.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "imcore/Protocol.h"
#include "os/Log.h"

namespace logging {

namespace {

constexpr char kLogFileName[] = "quorvane.log";
constexpr size_t kMaxDataFolderLength = 260;

std::unique_ptr<log4cplus::Layout> MakeLayout(const std::string& text) {
  if (text == "SimpleLayout") return std::make_unique<log4cplus::SimpleLayout>();
  if (text == "TTCLayout") return std::make_unique<log4cplus::TTCCLayout>();
  return std::make_unique<log4cplus::PatternLayout>(text);
}

// The roaming data folder: $XDG_DATA_HOME, else ~/.local/share.
bool DataFolder(std::string& folder) {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    folder = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    folder = std::string(home) + "/.local/share";
  } else {
    return false;
  }
  return folder.size() <= kMaxDataFolderLength;
}

}  // namespace

// The registry: loggers by name, the default configuration, and the rolling
// file appenders by path. Loggers that write to one file share its appender:
// separate appenders on one file would each roll it on their own and write
// into one another's backups.
class LoggerRegistry {
 public:
  LoggerRegistry() : default_(LoggerConfig::DebugConfiguration()) {}

  void SetDefault(const LoggerConfigPtr& config) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    default_ = config;
  }

  log4cplus::Logger GetLogger(const std::string& name, const LoggerConfigPtr* config) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto found = loggers_.find(name);
    if (found != loggers_.end()) return found->second;
    log4cplus::Logger logger = log4cplus::Logger::getInstance(name);
    // Lines go only to the appenders this registry gives the logger, not to
    // those of its dotted parents.
    logger.setAdditivity(false);
    const LoggerConfigPtr& chosen = config != nullptr ? *config : default_;
    if (chosen) {
      Configure(logger, *chosen);
    } else {
      // No appenders of its own: its lines go up to the root's quiet one,
      // else log4cplus would report the logger on stderr as unconfigured.
      logger.setAdditivity(true);
      logger.setLogLevel(log4cplus::INFO_LOG_LEVEL);
    }
    loggers_.emplace(name, logger);
    return logger;
  }

  void Configure(log4cplus::Logger& logger, const LoggerConfig& config) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    logger.setLogLevel(log4cplus::INFO_LOG_LEVEL);
    if (!config.debugLayout.empty()) {
      // No debugger channel here: the debugger output goes to stderr.
      log4cplus::SharedAppenderPtr appender(new log4cplus::ConsoleAppender(true, true));
      appender->setLayout(MakeLayout(config.debugLayout));
      logger.addAppender(appender);
    }
    if (!config.consoleLayout.empty()) {
      log4cplus::SharedAppenderPtr appender(new log4cplus::ConsoleAppender(false, true));
      appender->setLayout(MakeLayout(config.consoleLayout));
      logger.addAppender(appender);
    }
    std::filesystem::path path;
    if (!config.fileName.empty() && LoggerConfig::GetLogFolder(config.fileName, path)) {
      logger.addAppender(FileAppender(path, config));
    }
  }

 private:
  log4cplus::SharedAppenderPtr FileAppender(const std::filesystem::path& path,
                                            const LoggerConfig& config) {
    auto found = files_.find(path.string());
    if (found != files_.end()) return found->second;
    // A missing log folder is made (readable by the user only), so that a
    // fresh system writes its log at all.
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (!error) ::chmod(path.parent_path().c_str(), 0700);
    log4cplus::SharedAppenderPtr appender(new log4cplus::RollingFileAppender(
        path.string(), config.maxFileSize, config.maxBackupIndex, config.immediateFlush));
    if (!config.fileLayout.empty()) appender->setLayout(MakeLayout(config.fileLayout));
    files_.emplace(path.string(), appender);
    return appender;
  }

  std::recursive_mutex mutex_;
  LoggerConfigPtr default_;
  std::map<std::string, log4cplus::Logger> loggers_;
  std::map<std::string, log4cplus::SharedAppenderPtr> files_;
};

LoggerConfig::LoggerConfig(const std::string& fileName_, const std::string& fileLayout_,
                           const std::string& debugLayout_, const std::string& consoleLayout_)
    : debugLayout(debugLayout_),
      consoleLayout(consoleLayout_),
      fileName(fileName_),
      maxFileSize(kMaxFileSize),
      maxBackupIndex(kMaxBackupIndex),
      immediateFlush(true),
      fileLayout(fileLayout_) {}

LoggerRegistry& LoggerConfig::Instance() {
  // log4cplus is initialised once, before the first logger; the registry
  // lives to process exit because loggers are used from late destructors.
  static LoggerRegistry* registry = [] {
    log4cplus::initialize();
    // Loggers the registry did not configure (a class asking log4cplus
    // directly, a program that never configures logging) end at the root:
    // a quiet appender there keeps log4cplus from printing "No appenders
    // could be found" on the user's terminal.
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    if (root.getAllAppenders().empty()) {
      root.addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender));
    }
    return new LoggerRegistry;
  }();
  return *registry;
}

namespace {

// The platform layer's lines (os/Log.h) go to the log file, as warnings of a
// logger named after their source. Called on the reporting thread.
void PlatformLine(std::string_view source, std::string_view text) {
  static const LoggerConfigPtr file = LoggerConfig::FileConfiguration();
  log4cplus::Logger logger = LoggerConfig::GetLogger(std::string(source), file);
  LOG4CPLUS_WARN(logger, std::string(text));
}

// The registry, and with it the root's quiet appender, is set up when the
// library loads, before any class can ask log4cplus for a logger; so is the
// way of the platform layer's lines into the log.
[[maybe_unused]] const bool g_registry_at_load = [] {
  LoggerConfig::Instance();
  os::SetLogHandler(&PlatformLine);
  return true;
}();

}  // namespace

void LoggerConfig::SetDefault(const LoggerConfigPtr& config) { Instance().SetDefault(config); }

log4cplus::Logger LoggerConfig::GetLogger(const std::string& name) {
  return Instance().GetLogger(name, nullptr);
}

log4cplus::Logger LoggerConfig::GetLogger(const std::string& name, const LoggerConfigPtr& config) {
  return Instance().GetLogger(name, &config);
}

void LoggerConfig::Configure(log4cplus::Logger& logger, const LoggerConfig& config) {
  Instance().Configure(logger, config);
}

bool LoggerConfig::GetLogFolder(const std::string& fileName, std::filesystem::path& fullPath) {
  std::string folder;
  if (!DataFolder(folder)) return false;
  fullPath = std::filesystem::path(folder) / "Quorvane" / "Quorvane Standard" / "Log" / fileName;
  return true;
}

LoggerConfigPtr LoggerConfig::FileConfiguration() {
  return LoggerConfigPtr(new LoggerConfig(kLogFileName, im::protocol::kLogPattern, "", ""));
}

LoggerConfigPtr LoggerConfig::DebugConfiguration() {
  return LoggerConfigPtr(new LoggerConfig("", "", im::protocol::kLogPattern, ""));
}

}  // namespace logging
