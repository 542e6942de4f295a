#!/bin/sh
# /srv/bbs/node1/answer.sh
# The answering script of node 1 of the BBS in /srv/bbs. mgetty runs it once
# the modem has answered (on a telnet node, the node's telnet script does
# once the connection is up), as the user bbs, on the caller's line: the
# line is its standard input, output and error and its controlling
# terminal, which dosdevices/com1 links to as /dev/tty. Put your BBS's
# command in place of /srv/bbs/bin/bbs.
#
# The caller's Ctrl-C, Ctrl-\ and Ctrl-Z are signals on a line in cooked
# mode: they are ignored first (at once, by the shell itself; RINGSEC
# inherits it), then turned off on the line. A carrier loss sends the line's
# processes SIGHUP: ignored as well, so RINGSEC sees the carrier go itself
# and still logs the call.
trap '' INT QUIT TSTP HUP
stty -isig 2>/dev/null
# RINGSEC sends code page 437, as BBS terminals expect. For a node whose
# callers' terminals speak UTF-8 (a telnet node), take out the "#":
#export RINGSEC_CALLER_CHARSET=UTF-8
if ! cd /srv/bbs/node1 2>/dev/null; then
  logger --id=$$ -t ringsec "answer.sh: no folder /srv/bbs/node1; call ended" 2>/dev/null
  exit 0
fi
# Its messages are for the sysop: the system log has them, not the caller.
/usr/bin/ringsec 2>/dev/null
code=$?
case $code in
  0)  # the caller pressed ENTER: RINGSEC has left the line up. The BBS gets
      # it with the signals as a program started from a shell has them (the
      # line's signal characters stay off).
      if [ ! -x /srv/bbs/bin/bbs ]; then
        logger --id=$$ -t ringsec "answer.sh: the BBS /srv/bbs/bin/bbs is not there; call ended" 2>/dev/null
        exit 0
      fi
      trap - INT QUIT TSTP HUP
      exec /srv/bbs/bin/bbs ;;
  1)  # refused, ended or lost, or RINGSEC could not start (no RINGSEC.CFG, a
      # log it could not open: its message is in the system log)
      ;;
  3)  # a bad argument (this script passes none)
      logger --id=$$ -t ringsec "answer.sh: ringsec exited with 3 (usage error); call ended" 2>/dev/null ;;
  126 | 127)  # not there (removed), or not a program that can run
      logger --id=$$ -t ringsec "answer.sh: /usr/bin/ringsec is missing or cannot run (exit $code); call ended" 2>/dev/null ;;
  *)  # ended by a signal, or a failure of its own
      logger --id=$$ -t ringsec "answer.sh: ringsec ended with exit $code; call ended" 2>/dev/null ;;
esac
# Leaving closes the line (or the connection), which ends the call; mgetty,
# started again, waits for the next one.
exit 0
