# The splitter a user would write instead of vtrim: one pass over the log
# that appends every board section to a file of its own, named from the
# board's number, and closes the file at the section's end.
#
#   LC_ALL=C mawk -f bench/split.awk LOG
#
# A line beginning with "0 " is a board header; the board's select prompt
# or one of its closing messages ends the section. It leaves every other
# kind of section alone and copies telegram notices with the responses:
# it does much less than vtrim.

BEGIN {
  select = "\221I\221\360"  # the select prompt's first characters
  thanks = "** \222\361"    # the thanks for a response
  answer = "** \203\214"    # the thanks for an answer
}

/^0 / {
  if (out != "") close(out)
  number = $NF
  gsub(/[^0-9]/, "", number)
  out = "board-" number ".txt"
  next
}

out != "" {
  if (index($0, select) == 1 || index($0, thanks) == 1 || index($0, answer) == 1) {
    close(out)
    out = ""
    next
  }
  print >> out
}
