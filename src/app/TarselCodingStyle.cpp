/*
 * Defines the constructor, which only passes the parent on to QObject.
 */
#include "TarselCodingStyle.h"

TarselCodingStyle::TarselCodingStyle(QObject* parent) : QObject(parent) {}
