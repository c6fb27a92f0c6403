#!/bin/sh
# A single-node Slurm cluster in a private folder, for the long tests:
#   slurm_cluster.sh start DIR PORT   munged, slurmctld and slurmd for this user;
#                                     prints the SLURM_CONF to use
#   slurm_cluster.sh stop DIR         stops what start began
# Nothing outside DIR is read or written, so it runs beside a real cluster
# and as any user. PORT and PORT+1 must be free.
set -eu

usage() { echo "usage: $0 start DIR PORT | stop DIR" >&2; exit 2; }

start() {
  dir=$1 port=$2
  mkdir -p "$dir/munge" "$dir/state" "$dir/spool" "$dir/log"
  chmod 700 "$dir/munge"
  # munged wants a key only its user can read.
  dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 2>/dev/null
  chmod 400 "$dir/munge/munge.key"
  munged --force --socket="$dir/munge/munge.sock" --key-file="$dir/munge/munge.key" \
    --log-file="$dir/log/munged.log" --pid-file="$dir/munge/munged.pid" --seed-file="$dir/munge/seed"

  user=$(id -un)
  # The node as slurmd finds it, so that 2 cores or 15 both make a usable node.
  node=$(slurmd -C | head -n 1)
  cat > "$dir/slurm.conf" <<CONF
ClusterName=zentavo-test
SlurmctldHost=$(hostname)
SlurmUser=$user
SlurmdUser=$user
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
AuthInfo=socket=$dir/munge/munge.sock
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
SwitchType=switch/none
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
ReturnToService=2
InactiveLimit=0
KillWait=5
$node State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF="$dir/slurm.conf"
  slurmctld -f "$SLURM_CONF"
  slurmd -f "$SLURM_CONF"
  # Ready once the node takes jobs.
  tries=0
  until sinfo -h -o %t 2>/dev/null | grep -q '^idle'; do
    tries=$((tries + 1))
    if [ "$tries" -gt 120 ]; then
      echo "the Slurm node did not come up; see $dir/log" >&2
      exit 1
    fi
    sleep 0.5
  done
  echo "$SLURM_CONF"
}

stop() {
  dir=$1
  for pidfile in "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munge/munged.pid"; do
    [ -s "$pidfile" ] || continue
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || continue
    tries=0
    while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 100 ]; do
      tries=$((tries + 1))
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  done
}

[ $# -ge 2 ] || usage
case $1 in
  start) [ $# -eq 3 ] || usage; start "$2" "$3" ;;
  stop) stop "$2" ;;
  *) usage ;;
esac
