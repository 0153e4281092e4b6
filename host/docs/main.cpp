// main.cpp: afterglow-docs, run by the build: the man page and the bash
// completion, both made from the table of options that --help prints, so
// that none of them can drift from the others.
//   afterglow-docs man VERSION DATE   the man page (section 6), in roff
//   afterglow-docs completion    the bash completion script
#include <iostream>
#include <string>

#include "host/options.h"

namespace {

std::string completion() {
    // Options whose value is a FILE complete file names (and, with -o
    // filenames, folders with a "/"); the other valued ones (numbers, lists,
    // sizes) complete nothing.
    std::string options, files, others;
    for (const std::string& name : host::option_names()) {
        options += (options.empty() ? "" : " ") + name;
        const std::string word = host::option_value_word(name);
        if (word.empty() || name == "--card" || name == "--sound" || name == "--speed" ||
            word == "DIR")
            continue;
        std::string& list = word == "FILE" ? files : others;
        list += (list.empty() ? "" : "|") + name;
    }
    return "# bash completion for afterglow, made by the build from its options.\n"
           "_afterglow() {\n"
           "    local cur prev\n"
           "    COMPREPLY=()\n"
           "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
           "    prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
           "    case \"$prev\" in\n"
           "    --sound) COMPREPLY=($(compgen -W \"auto pulse sdl none setup\" -- \"$cur\")); "
           "return ;;\n"
           "    --speed) COMPREPLY=($(compgen -W \"display max\" -- \"$cur\")); return ;;\n"
           "    --card)\n"
           "        local exe cards names=\"\"\n"
           "        exe=\"$(command -v \"${COMP_WORDS[0]}\" 2>/dev/null)\"\n"
           "        exe=\"$(readlink -f \"$exe\" 2>/dev/null)\"\n"
           "        for cards in \"${AFTERGLOW_HOME:+$AFTERGLOW_HOME/cards}\" \\\n"
           "            \"${exe%/*}/../share/afterglow/cards\" \"${exe%/*}/cards\"; do\n"
           "            [ -n \"$cards\" ] && [ -d \"$cards\" ] || continue\n"
           "            for f in \"$cards\"/*.card; do\n"
           "                [ -e \"$f\" ] && names=\"$names ${f##*/}\"\n"
           "            done\n"
           "            break\n"
           "        done\n"
           "        names=\"${names//.card/}\"\n"
           "        COMPREPLY=($(compgen -W \"$names\" -- \"$cur\"))\n"
           "        [[ \"$cur\" == */* ]] && COMPREPLY+=($(compgen -f -- \"$cur\"))\n"
           "        return ;;\n"
           "    --data|--capture) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"
           "    " +
           files +
           ")\n"
           "        COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
           "    " +
           others +
           ") return ;;\n"
           "    esac\n"
           "    COMPREPLY=($(compgen -W \"" +
           options +
           "\" -- \"$cur\"))\n"
           "}\n"
           "complete -o filenames -F _afterglow afterglow\n";
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "man" && argc == 4) {
        std::cout << host::man_page(argv[2], argv[3]);
        return 0;
    }
    if (command == "completion" && argc == 2) {
        std::cout << completion();
        return 0;
    }
    std::cerr << "usage: afterglow-docs man VERSION DATE | completion\n";
    return 2;
}
