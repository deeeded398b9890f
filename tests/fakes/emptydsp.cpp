// Exports one marker function and none of the decoding functions.
extern "C" int emptydsp_marker() { return 0; }
