
// For the ELF contract's decoys (tests/CMakeLists.txt): a library that no
// one needs, and, appended to the library's source, an export more than its
// version script lets out.
extern "C" __attribute__((visibility("default"))) int lumarix_decoy_export() { return 1; }
