# Writes the manual page PAGE to OUT with DATE (YYYY-MM-DD) as the date of
# its .TH line:   cmake -DPAGE=... -DOUT=... -DDATE=... -P dated_page.cmake
file(READ ${PAGE} text)
string(REGEX REPLACE "^(\\.TH [^ ]+ [0-9]+) \"[^\"]*\"" "\\1 \"${DATE}\"" text "${text}")
file(WRITE ${OUT} "${text}")
