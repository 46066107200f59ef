# Sourced by the sanitizer scripts: how the sanitizers report. Leaks are not
# checked (the framework keeps singletons until exit); every other finding
# stops the program.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:allocator_may_return_null=1:handle_abort=1:strict_string_checks=0:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/scripts/ubsan-suppressions.txt"
