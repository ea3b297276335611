#include "classic/classic_main.h"
#include "platform/platform.h"
#include "run/modern_main.h"
#include "run/modern_options.h"

int main(int argc, char** argv) {
    using namespace dimtag;
    get_command_line_in_utf8(argc, argv);
    prepare_process_signals();
    if (is_modern_command_line(argc, argv)) return modern_main(argc, argv);
    return classic_main(argc, argv);
}
