/*
 * Gives the settings tests that include it one set of headers, using-declarations and constants,
 * with the system headers and the registry-backed store chosen by _WIN32.
 */
#pragma once
// What the settings tests share: their headers, names and the store file's first line.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "common/errors.h"
#include "common/platform.h"
#include "common/text.h"
#include "settings/formstorage.h"
#include "settings/locator.h"
#include "settings/regfile.h"
#include "settings/regtext.h"
#ifdef _WIN32
#include "settings/regstore.h"
#endif
#include "support/fakes.h"
#include "support/guards.h"
#include "support/outcome.h"
#include "support/systexts.h"
#include "support/tempdir.h"

using namespace ost;
using ost::test::ErrorOf;
using ost::test::Outcome;
using ost::test::ReadAll;
using ost::test::TempDir;
using Lines = std::vector<std::string>;

using ost::test::FakeHost;

// Being inline, this is one object for the whole program instead of a copy in each file that
// includes the header.
inline const std::string kHead = "Windows Registry Editor Version 5.00\r\n";
