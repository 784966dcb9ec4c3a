// The demo's identity provider: oidc-provider, configured for the desktop shell's sign-in.
//
// usage: node identity-provider.mjs --issuer URL --app-origin ORIGIN --redirect-uri URI
//                                   [--client-id ID] [--port N] [--ready FILE]
//
// Listens on 127.0.0.1 over plain http behind a TLS-terminating proxy (the e2e sandbox's https
// server), which passes the client's scheme and host in X-Forwarded-Proto and X-Forwarded-Host.
// Once listening it writes its port to --ready. One public native client: the shell, which signs
// in with the authorization code and PKCE S256 and gets the answer at its mirel: address. The
// login and consent pages are oidc-provider's own development pages: any login name signs in,
// whatever the password, so this provider must never face anything but a test or a demo.
import { generateKeyPairSync, randomBytes } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { parseArgs } from 'node:util';

import Provider from 'oidc-provider';

const { values: options } = parseArgs({
  options: {
    issuer: { type: 'string' },
    'app-origin': { type: 'string' },
    'redirect-uri': { type: 'string' },
    'client-id': { type: 'string', default: 'mirel-desktop' },
    port: { type: 'string', default: '0' },
    ready: { type: 'string' },
  },
});
for (const required of ['issuer', 'app-origin', 'redirect-uri']) {
  if (!options[required]) {
    console.error(`identity-provider: --${required} is required`);
    process.exit(2);
  }
}
const appOrigin = options['app-origin'];
const clientId = options['client-id'];

// The names the ID token carries; any other login name signs in under its own name.
const people = new Map([
  ['ada', 'Ada Lovelace'],
  ['grace', 'Grace Hopper'],
]);

// Keys of this run only: the tokens it signs and the cookies it seals mean nothing afterwards.
const signingKey = generateKeyPairSync('rsa', { modulusLength: 2048 }).privateKey
  .export({ format: 'jwk' });

const provider = new Provider(options.issuer, {
  clients: [{
    client_id: clientId,
    application_type: 'native',
    token_endpoint_auth_method: 'none',
    grant_types: ['authorization_code'],
    response_types: ['code'],
    redirect_uris: [options['redirect-uri']],
  }],
  routes: { authorization: '/auth/v1/authorize' },
  pkce: { methods: ['S256'], required: () => true },
  // Only the app's pages may read the token endpoint's answers (and the other CORS endpoints).
  clientBasedCORS: (ctx, origin, client) => client.clientId === clientId && origin === appOrigin,
  claims: { openid: ['sub'], profile: ['name'] },
  // The name goes into the ID token itself: the app reads it from there, not from userinfo.
  conformIdTokenClaims: false,
  findAccount: (ctx, id) => ({
    accountId: id,
    claims: () => ({ sub: id, name: people.get(id) ?? id }),
  }),
  cookies: { keys: [randomBytes(32).toString('base64url')] },
  jwks: { keys: [{ ...signingKey, use: 'sig', alg: 'RS256' }] },
  features: { devInteractions: { enabled: true } },
});
provider.proxy = true;

// RFC 8252 recommends a reverse-domain scheme for a native client's private-use redirect; the
// shell's scheme is the build's "mirel", so this one check is waived for it, and only for it.
const { invalidate } = provider.Client.Schema.prototype;
provider.Client.Schema.prototype.invalidate = function invalidateExceptTheShellsScheme(message, code) {
  if (message.endsWith('Custom URI scheme should use reverse domain name based scheme')
      && this.redirect_uris?.every((uri) => uri === options['redirect-uri'])) {
    return;
  }
  invalidate.call(this, message, code);
};

provider.on('server_error', (ctx, error) => console.error('identity-provider: server error', error));
const server = provider.listen(Number(options.port), '127.0.0.1', () => {
  const { port } = server.address();
  console.error(`identity-provider: ${options.issuer} on 127.0.0.1:${port}`);
  if (options.ready) writeFileSync(options.ready, `${port}\n`);
});
process.on('SIGTERM', () => server.close(() => process.exit(0)));
