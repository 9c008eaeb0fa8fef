// What the werift peers of the tests share: ICE on 127.0.0.1 only, and the
// local description once gathering has ended, with only 127.0.0.1 candidates.

const loopbackIce = {
  iceServers: [],
  iceUseIpv4: true,
  iceUseIpv6: false,
  iceAdditionalHostAddresses: ['127.0.0.1'],
  iceInterfaceAddresses: { udp4: '127.0.0.1' },
  iceFilterCandidatePair: (pair) => pair.localCandidate.host === '127.0.0.1',
};

async function gatheredLocalSdp(pc) {
  if (pc.iceGatheringState !== 'complete') {
    await new Promise((resolve) => pc.iceGatheringStateChange.subscribe((s) => s === 'complete' && resolve()));
  }
  return pc.localDescription.sdp
    .split(/\r\n/)
    .filter((l) => !l.startsWith('a=candidate:') || / 127\.0\.0\.1 /.test(l))
    .join('\r\n');
}

module.exports = { loopbackIce, gatheredLocalSdp };
