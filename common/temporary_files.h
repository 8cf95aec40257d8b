#pragma once
// The temporary files a program writes its outputs to (CreateTemporaryBeside)
// and what becomes of them when the run does not end normally: a stop by
// SIGINT, SIGTERM or SIGHUP removes them before the program ends, and what a
// kill left behind is removed by the next run of the program that names it.
#include <string>
#include <vector>

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (a signal the program
// was started ignoring, as under nohup, stays ignored) and keeps every
// temporary file created from then on: each is locked, so that another run
// can tell it from one left behind, and removed by a stop while its name
// still names it. Without this call temporaries are neither kept nor locked.
void RemoveTemporariesOnStop();

// Called by CreateTemporaryBeside with the new file's descriptor and name.
void NoteTemporary(int fd, const std::string& path);

// Removes the files named exactly target + ".tmp" and six letters or digits
// (mkstemp's names) beside each target: only regular files that no running
// program holds locked. The count removed.
int RemoveStaleTemporaries(const std::vector<std::string>& targets);
