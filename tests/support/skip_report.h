#pragma once
// How a test program tells its skipped cases. A skip reads as a pass in a
// process's exit status; this makes it seen:
//   REELWARDEN_SKIP_LOG=<file>      each skipped case adds a line
//                                   "Suite.Case: why" to <file> (appended, so
//                                   the processes of one run share the file);
//   REELWARDEN_SKIP_EXIT_CODE=<n>   a run that failed nothing but skipped a
//                                   case exits with <n> (ctest's
//                                   SKIP_RETURN_CODE), never hiding a failure.
namespace testsupport {

// RUN_ALL_TESTS() with the above. Call after InitGoogleTest.
int runAllTestsTellingSkips();

}  // namespace testsupport
