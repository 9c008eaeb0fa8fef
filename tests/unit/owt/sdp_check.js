// Reads rewritten descriptions with sdp-transform, an SDP parser that is not
// ours, and checks that every m-line describes exactly what it lists: each
// listed payload type has its rtpmap line, and no rtpmap, fmtp or rtcp-fb line
// names a payload type the m-line does not list. Prints one line per media
// section: "<file> <type> <payloads as sdp-transform read them>".
const fs = require('fs');
const transform = require('sdp-transform');

let failed = false;
for (const file of process.argv.slice(2)) {
  const session = transform.parse(fs.readFileSync(file, 'utf8'));
  for (const media of session.media) {
    const listed = String(media.payloads === undefined ? '' : media.payloads)
      .split(' ').filter((p) => p !== '').map(Number);
    const mapped = (media.rtp || []).map((r) => r.payload);
    const complain = (what) => { failed = true; console.log(`${file} ${media.type} FAIL ${what}`); };
    for (const p of listed) if (!mapped.includes(p)) complain(`payload ${p} has no rtpmap line`);
    for (const p of mapped) if (!listed.includes(p)) complain(`rtpmap of ${p} is not listed`);
    for (const f of media.fmtp || []) if (!listed.includes(f.payload)) complain(`fmtp of ${f.payload} is not listed`);
    for (const f of media.rtcpFb || []) {
      if (f.payload !== '*' && !listed.includes(Number(f.payload))) complain(`rtcp-fb of ${f.payload} is not listed`);
    }
    console.log([file, media.type, ...listed].join(' '));
  }
}
process.exit(failed ? 1 : 0);
