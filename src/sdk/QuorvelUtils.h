// Small helpers the drivers share: status texts, model names, printf formatting.
#pragma once

#include <string>

const char* driverStatusText(int code);

// Device model code to model name; "unkown" for codes outside the table.
std::string lidarModelName(int code);

// Models that store a zero-offset angle and answer its query.
bool modelHasZeroOffset(int model);

std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
