// Six loggers, one per level, each writing to the console and to a rotating file.
#pragma once

#include <spdlog/logger.h>

#include <memory>
#include <string>
#include <vector>

enum LoggerLevel : size_t {
  LogTrace = 0,
  LogDebug = 1,
  LogInfo = 2,
  LogWarn = 3,
  LogError = 4,
  LogFatal = 5,
};

extern std::vector<std::shared_ptr<spdlog::logger>> LoggerTable;

void initLoggerTable();
// Entry 2 with and without the time stamp; the packet dump switches between the two.
void setTimestampLogPattern();
void setPlainLogPattern();
void shutdownLoggerTable();

// The logger of a level; before initLoggerTable (tests, tools) a logger without sinks,
// so SDK code can always log.
spdlog::logger& loggerAt(LoggerLevel level);

// The folder the log files went to (the working directory unless it was not writable).
std::string loggerTableDirectory();
