#pragma once
// The extra certificate authority every TLS connection of the process trusts
// beside the system store: a company's private CA, or the test CA of a run
// against local peers. Taken from the environment once, at start-up, before
// any connection is made; without the variable nothing changes.

#include <string>

inline constexpr const char* kTrustedCaVariable = "CORVANA_CA_FILE";

// Hands the file the variable names to netkit when it can be read. Returns
// the start-up's log line (the path only, never the file's content), or an
// empty text when the variable is unset or empty.
std::string ApplyTrustedCaFromEnvironment();
