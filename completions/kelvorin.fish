# fish completion for kelvorin, installed as
# share/fish/vendor_completions.d/kelvorin.fish.

# The operands are directories.
complete -c kelvorin -f -a '(__fish_complete_directories (commandline -ct))'

complete -c kelvorin -f -s n -l dry-run -d 'Show the stamp each packet file would get; change nothing'
complete -c kelvorin -f -s v -l verbose -d 'Show the stamp each packet file got'
complete -c kelvorin -f -s q -l quiet -d 'No banner; without -n or -v, nothing on standard output'
complete -c kelvorin -f -s j -l jobs -x -a '(seq 1 64)' -d 'Stamp with N threads (1 to 64)'
# --color takes its WHEN only after "=": --color alone means always.
complete -c kelvorin -f -l color -d 'Colour the output (always)'
complete -c kelvorin -f -n 'string match -q -- "--color=*" (commandline -ct)' \
    -a '--color=auto --color=always --color=never' -d 'Colour the output'
complete -c kelvorin -f -s h -l help -d 'Show the help and exit'
complete -c kelvorin -f -s V -l version -d 'Show the version and exit'
