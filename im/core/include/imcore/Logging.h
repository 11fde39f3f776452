// Logging of the IM library over log4cplus.
//
// Every class asks once (as a rule in its constructor) for the logger named
// after it and writes through log4cplus's macros:
//
//   log4cplus::Logger logger_ = logging::LoggerConfig::GetLogger("ConnectionManagerImpl");
//   LOG4CPLUS_INFO_FMT(logger_, "Ping() result=%d", result);
//
// A new logger is configured from the registry's default configuration: at
// first a debugger-output configuration (stderr here); the library's factory
// replaces it by the file configuration (FileConfiguration(): the rolling
// file "quorvane.log" of 2 MiB with one backup, flushed after every line, in
// the log folder). Every configured logger has the level INFO.
//
// Thread safety: the registry is guarded by one lock; writing lines is
// thread-safe in log4cplus.
#pragma once

#include <log4cplus/helpers/pointer.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <filesystem>
#include <string>

namespace logging {

class LoggerConfig;
using LoggerConfigPtr = log4cplus::helpers::SharedObjectPtr<LoggerConfig>;

class LoggerRegistry;

// How a logger's appenders are made. Empty layouts / file name mean "no such
// appender". A layout text is "SimpleLayout", "TTCLayout" or a pattern.
class LoggerConfig : public virtual log4cplus::helpers::SharedObject {
 public:
  static constexpr int kMaxFileSize = 2 * 1024 * 1024;
  static constexpr int kMaxBackupIndex = 1;

  LoggerConfig(const std::string& fileName, const std::string& fileLayout,
               const std::string& debugLayout, const std::string& consoleLayout);

  std::string debugLayout;
  std::string consoleLayout;
  std::string fileName;
  int maxFileSize;
  int maxBackupIndex;
  bool immediateFlush;
  std::string fileLayout;

  // The process-wide registry of loggers by name.
  static LoggerRegistry& Instance();
  // Replaces the default configuration; loggers made before keep theirs.
  static void SetDefault(const LoggerConfigPtr& config);
  // The logger of that name; the first request creates and configures it
  // with the default configuration (or with `config`, which may be null for
  // a logger without appenders). Later requests return it unchanged.
  static log4cplus::Logger GetLogger(const std::string& name);
  static log4cplus::Logger GetLogger(const std::string& name, const LoggerConfigPtr& config);
  // Gives `logger` the level INFO and the appenders `config` describes.
  static void Configure(log4cplus::Logger& logger, const LoggerConfig& config);
  // The full path of `fileName` in the log folder: "Quorvane/Quorvane
  // Standard/Log" under the roaming data folder ($XDG_DATA_HOME, else
  // ~/.local/share). False when the folder's root cannot be told or its text
  // is longer than 260 characters.
  static bool GetLogFolder(const std::string& fileName, std::filesystem::path& fullPath);

  // The factory's file configuration: "quorvane.log" with the log pattern.
  static LoggerConfigPtr FileConfiguration();
  // The registry's initial configuration: debugger output with the pattern.
  static LoggerConfigPtr DebugConfiguration();
};

}  // namespace logging
