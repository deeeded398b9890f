# libFuzzer harnesses of the readers of outside input, one executable each
# (scripts/fuzz builds and runs them). Included only with VANTREL_FUZZ.

function(vantrel_add_fuzzer name)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  add_executable(${name}_fuzz ${CMAKE_CURRENT_LIST_DIR}/${name}_fuzz.cpp)
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name}_fuzz PRIVATE ${F_LIBS})
  list(APPEND VANTREL_FUZZERS ${name}_fuzz)
  set(VANTREL_FUZZERS ${VANTREL_FUZZERS} PARENT_SCOPE)
endfunction()

set(VANTREL_FUZZERS)
vantrel_add_fuzzer(wav LIBS alecore)
vantrel_add_fuzzer(file_name LIBS alecore)
vantrel_add_fuzzer(number_text LIBS alecore)
vantrel_add_fuzzer(settings_file LIBS alecore)
vantrel_add_fuzzer(configuration_file LIBS alecore)
vantrel_add_fuzzer(callsign_file LIBS alecore)
vantrel_add_fuzzer(update_reply LIBS alecore)
vantrel_add_fuzzer(ipc_request LIBS alecore)
vantrel_add_fuzzer(decoder_text LIBS alecore)
vantrel_add_fuzzer(library_audio LIBS vantreldsp)
add_custom_target(fuzzers DEPENDS ${VANTREL_FUZZERS})
