#!/bin/sh
# /srv/bbs/node1/answer.sh
# The answering script of node 1 of the BBS in /srv/bbs. mgetty runs it once
# the modem has answered, as the user bbs, on the answered line: the line is
# its standard input, output and error and its controlling terminal, which
# dosdevices/com1 links to as /dev/tty. Put your BBS's command in place of
# /srv/bbs/bin/bbs.
#
# A carrier loss sends the line's processes SIGHUP: this script ignores it
# (RINGSEC inherits that), so RINGSEC sees the carrier go itself and still
# logs the call.
trap '' HUP
cd /srv/bbs/node1 || exit 1
/usr/bin/ringsec
code=$?
case $code in
  0)  # the caller pressed ENTER: RINGSEC has left the line up. The BBS gets
      # it, with the hang-up signal back for the BBS to see.
      trap - HUP
      exec /srv/bbs/bin/bbs ;;
  1)  # refused, ended or lost, or RINGSEC could not start (no RINGSEC.CFG, a
      # log it could not open: its message is in the system log): end the
      # call. Leaving closes the line, which ends the call, and mgetty waits
      # for the next one.
      exit 0 ;;
  *)  # 3: a bad argument (this script passes none)
      logger -t ringsec "answer.sh: ringsec exited with $code (usage error)" 2>/dev/null
      exit 0 ;;
esac
