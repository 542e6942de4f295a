#!/bin/sh
# An answering script for a BBS that screens every call with RINGSEC: the
# program that answers the modem (mgetty, a telnet daemon, the BBS's own
# front end) runs it once the modem has answered. Copy it, then change the
# settings below to your board.
#
# The installation directory holds RINGSEC.CFG and the lockout list
# RINGSEC.DAT (start from the copies beside this script), the message files
# under TEXT/, and a folder dosdevices/ that maps DOS names to this machine:
#   dosdevices/c:     a link to the folder that is drive C: (else C: is /)
#   dosdevices/com1   a link to the modem's serial device (else /dev/ttyS0;
#                     com2 to com4 likewise)
#   dosdevices/int65  a link to the mailbox file of a resident program
#                     that collects call summaries (else there is none)
# Every path in RINGSEC.CFG is a DOS path through these; "ringsec setup",
# run in the installation directory, edits them. The example RINGSEC.CFG
# screens at the console (port LOCAL, for a first try), reads a Remote
# Access user file from USERS\ and keeps BBS.LOG and PHONE.LOG in the
# installation directory: set the COM port, the BBS and the capture
# program's phone log before the first real call.

install_dir=/srv/bbs/ringsec   # where RINGSEC.CFG is
sysop_log=/srv/bbs/answer.log  # where this script notes a bad set-up
start_bbs() {                  # the BBS, for a caller who is let on
  exec /srv/bbs/bin/bbs --port /dev/ttyS1
}

# A hang-up of the console is not the caller leaving: RINGSEC watches the
# modem's carrier itself.
trap '' HUP

cd "$install_dir" || exit 1
ringsec
code=$?
case $code in
  # The caller pressed ENTER within the countdown. RINGSEC has left the line
  # up (closing the port does not lower DTR): start the BBS on it, with the
  # hang-up signal back at its default for the BBS to see.
  0)
    trap - HUP
    start_bbs
    ;;
  # Refused, ended or lost, or the run could not start (its one message is
  # on the console). RINGSEC has dropped DTR on a refusal; end at once so
  # that nothing holds the line open and the next call can come in.
  1) exit 0 ;;
  # 3: a bad argument, or the setup screen could not write RINGSEC.CFG. Any
  # other code is not RINGSEC's: tell the sysop either way.
  *)
    echo "$(date '+%F %T') ringsec exited $code: check $install_dir" >>"$sysop_log"
    exit 1
    ;;
esac
