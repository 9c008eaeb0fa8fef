#pragma once
// GlobalBus: the program's one bus, under the name the shell's callers use.
// Built before main runs and destroyed at exit; windows, models and services
// are handed it when they are made, a few services reach it here directly.

#include "uilib/base/bus.h"

inline CxSBus* GlobalBus() { return GetGlobalBus(); }
