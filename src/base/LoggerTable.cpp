/*
 * Builds six loggers indexed by LoggerLevel. Each sends to its own colour console sink and, when
 * its file could be opened, to its own rotating file in a directory chosen once. Until
 * initLoggerTable runs, loggerAt hands out a logger without sinks. When spdlog already has a
 * logger registered as "console", every slot points to that one instead. Only the info logger
 * starts without time stamps, and the two pattern setters switch only that one.
 */
#include "LoggerTable.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <QDir>
#include <QStandardPaths>
#include <array>

std::vector<std::shared_ptr<spdlog::logger>> LoggerTable;

namespace {

// Each file rotates when it would grow past this many bytes, keeping maxFiles older copies beside
// it.
constexpr size_t maxFileSize = 0x500000;
constexpr size_t maxFiles = 2;
const char* const timestampPattern = "[%Y-%m-%d %H:%M:%S.%f] %v";
const char* const plainPattern = "%v";

struct LoggerEntry {
  const char* name;
  const char* file;
  const char* pattern;
};

const std::array<LoggerEntry, 6> entries = {{
    {"console_trace", "tarsel_log_trace.txt", timestampPattern},
    {"console_debug", "tarsel_log_debug.txt", timestampPattern},
    {"console", "tarsel_log_info.txt", plainPattern},
    {"console_warn", "tarsel_log_warn.txt", timestampPattern},
    {"console_error", "tarsel_log_error.txt", timestampPattern},
    {"console_fatal", "tarsel_log_fatal.txt", timestampPattern},
}};

std::string logDirectory;

// Creating and then removing a probe file tests real write access rather than permission bits.
bool directoryWritable(const QString& dir) {
  QFile probe(QDir(dir).filePath(QStringLiteral(".tarsel_log_probe")));
  if (!probe.open(QIODevice::WriteOnly)) return false;
  probe.close();
  probe.remove();
  return true;
}

// The files go to the working directory; when it cannot be written (a program
// started from a read-only or removed folder) they go to the user's data folder.
std::string chooseLogDirectory() {
  if (directoryWritable(QStringLiteral("."))) return QDir::currentPath().toStdString() + "/";
  QString fallback = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // Falls back again to the temporary folder when the data location is empty, cannot be made or
  // cannot be written.
  if (fallback.isEmpty() || !QDir().mkpath(fallback) || !directoryWritable(fallback))
    fallback = QDir::tempPath();
  return QDir(fallback).absolutePath().toStdString() + "/";
}

std::shared_ptr<spdlog::sinks::sink> makeFileSink(const std::string& file) {
  try {
    return std::make_shared<spdlog::sinks::rotating_file_sink_mt>(logDirectory + file, maxFileSize, maxFiles);
  } catch (const spdlog::spdlog_ex&) {
    return nullptr;  // the console still gets the message
  }
}

}  // namespace

void initLoggerTable() {
  LoggerTable.resize(entries.size());
  if (auto existing = spdlog::get("console")) {
    for (auto& entry : LoggerTable) entry = existing;
    return;
  }
  logDirectory = chooseLogDirectory();
  std::array<std::shared_ptr<spdlog::sinks::sink>, 6> consoleSinks;
  std::array<std::shared_ptr<spdlog::sinks::sink>, 6> fileSinks;
  for (size_t i = 0; i < entries.size(); ++i) {
    consoleSinks[i] = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
  }
  for (size_t i = 0; i < entries.size(); ++i) fileSinks[i] = makeFileSink(entries[i].file);
  for (size_t i = 0; i < entries.size(); ++i) {
    std::vector<spdlog::sink_ptr> sinks{consoleSinks[i]};
    if (fileSinks[i]) sinks.push_back(fileSinks[i]);
    auto logger = std::make_shared<spdlog::logger>(entries[i].name, sinks.begin(), sinks.end());
    // Every level passes, and every message is flushed at once, so nothing waits in a buffer.
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    logger->set_pattern(entries[i].pattern);
    LoggerTable[i] = logger;
  }
}

void setTimestampLogPattern() {
  if (LoggerTable.size() > LogInfo && LoggerTable[LogInfo])
    LoggerTable[LogInfo]->set_pattern(timestampPattern);
}

void setPlainLogPattern() {
  if (LoggerTable.size() > LogInfo && LoggerTable[LogInfo]) LoggerTable[LogInfo]->set_pattern(plainPattern);
}

spdlog::logger& loggerAt(LoggerLevel level) {
  if (level < LoggerTable.size() && LoggerTable[level]) return *LoggerTable[level];
  // A function-local static with no sinks: messages sent to it go nowhere.
  static spdlog::logger silent("silent");
  return silent;
}

void shutdownLoggerTable() { spdlog::shutdown(); }

std::string loggerTableDirectory() { return logDirectory; }
