# qemu 10's qemu-i386, which runs the 32-bit programs of the tests on kernels without IA-32
# emulation: the 32-bit Linux build's tests, and 32-bit Wine for the shipped Windows programs.
# scripts/setup puts it into build/qemu (scripts/i386/fetch-qemu) with the trap-number library
# that 32-bit Wine needs; Debian 12's own qemu-i386 (7.2) breaks threads of i386 programs.
# Sets TARQ_QEMU_DIR, TARQ_QEMU_I386 and TARQ_I386_SESSION (scripts/i386/session: a command in
# which 32-bit programs start through that qemu).
set(TARQ_QEMU_DIR ${PROJECT_SOURCE_DIR}/build/qemu CACHE PATH
    "Folder with qemu 10's qemu-i386 and the trap-number library (made by scripts/setup)")
set(TARQ_QEMU_I386 ${TARQ_QEMU_DIR}/qemu-i386)
set(TARQ_I386_SESSION ${PROJECT_SOURCE_DIR}/scripts/i386/session ${TARQ_QEMU_DIR})
if(NOT EXISTS ${TARQ_QEMU_I386})
  message(FATAL_ERROR "${TARQ_QEMU_I386} is missing: run scripts/setup")
endif()
execute_process(COMMAND ${TARQ_QEMU_I386} --version OUTPUT_VARIABLE tarq_qemu_version
                RESULT_VARIABLE tarq_qemu_result)
if(NOT tarq_qemu_result EQUAL 0 OR NOT tarq_qemu_version MATCHES "^qemu-i386 version 10\\.")
  message(FATAL_ERROR "${TARQ_QEMU_I386} is not qemu 10 (${tarq_qemu_version}): run scripts/setup")
endif()
