#pragma once
// The platform side of the library's output devices.
#include "platform/audio/OutputUnit.h"
#include "platform/audio/Session.h"
