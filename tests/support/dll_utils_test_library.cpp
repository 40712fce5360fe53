// A small library for the tests of FindLibraryFunction.
extern "C" __attribute__((visibility("default"))) int CvTestTwice(int x) { return 2 * x; }
