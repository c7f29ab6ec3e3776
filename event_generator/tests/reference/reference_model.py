"""The wind model written out a second time, step by step in plain Python.

Nothing here is shared with or derived from the C++ code: every operation is
written in its defining order with Python floats (IEEE doubles) and the
platform's math library, so Ventrix must agree with it to the last bit.
Slow (pure Python), so it is used on small buildings only.
"""
import json
import math
import os
import subprocess
import sys
import tempfile

def randn_seed(seed):
    if seed != seed: u = 0
    elif seed < 4294967296.0:
        u = int(seed) if seed >= 0 else 0
    else: u = 4294967295
    hi = u >> 16; t = u & 0x8000
    u = ((((u - (hi << 16) - t) & 0xFFFFFFFF) << 16) + t + hi) & 0xFFFFFFFF
    if u == 0: u = 1144108930
    elif u > 2147483646: u = 2147483646
    return u

def step(x):
    hi = x // 127773; lo = x - 127773*hi
    a = (16807*lo) & 0xFFFFFFFF; b = (2836*hi) & 0xFFFFFFFF
    if a < b: return (a - b + 2147483647) & 0xFFFFFFFF
    return (a - b) & 0xFFFFFFFF

def normal(state):
    c = 4.656612875245797e-10
    r = state
    while True:
        s1 = step(r); r = step(s1)
        u1 = s1*c; u1 = u1+u1; u1 = u1-1.0
        u2 = r*c; u2 = u2+u2; u2 = u2-1.0
        w = u1*u1 + u2*u2
        if not (w > 1.0): break
    return u1*math.sqrt((math.log(w)*-2.0)/w), r

def powd(u0, u1):
    if u0 != u0 or u1 != u1: return float('nan')
    if abs(u1) == 0: return 1.0
    if u1 == 2.0: return u0*u0
    if u1 == 0.5 and u0 >= 0: return math.sqrt(u0)
    return math.pow(u0, u1)

def hypot(u0, u1):
    a = abs(u0); b = abs(u1)
    if a < b: a = a/b; return b*math.sqrt(a*a+1.0)
    if a > b: b = b/a; return a*math.sqrt(b*b+1.0)
    return a*1.4142135623730951

N = 16384
def tables():
    theta = 0.0003834951969714103
    q = [0.0]*4097; q[0] = 1.0
    for j in range(1, 2049): q[j] = math.cos(float(j)*theta)
    for j in range(2049, 4096): q[j] = math.sin(float(4096-j)*theta)
    q[4096] = 0.0
    cos_ = [0.0]*8193; sin_ = [0.0]*8193; isin = [0.0]*8193
    cos_[0] = 1.0; sin_[0] = 0.0
    for j in range(1, 4097): cos_[j] = q[j]; sin_[j] = -q[4096-j]; isin[j] = q[4096-j]
    for j in range(4097, 8193): cos_[j] = -q[8192-j]; sin_[j] = -q[j-4096]; isin[j] = q[j-4096]
    return cos_, sin_, isin

def chirp():
    w = [None]*11999; w[5999] = (1.0, 0.0); r = 0
    for m in range(1, 6000):
        s = 2*m-1
        if s < 12000 - r: r += s
        else: r += s - 12000
        ang = (float(r)*3.141592653589793)/6000.0
        if ang == 0.0: c, sn = 1.0, 0.0
        else: c, sn = math.cos(ang), math.sin(ang)
        w[5999-m] = (c, -sn)
    for m in range(1, 6000): w[5999+m] = w[5999-m]
    return w

def r2(x, cos_, sin_, scale=False):
    n = len(x)
    yr = [0.0]*N; yi = [0.0]*N
    p = 0
    for m in range(n):
        yr[p], yi[p] = x[m]
        if m == n-1: break
        bit = N
        while True:
            bit >>= 1; p ^= bit
            if p & bit: break
    for i in range(0, N-1, 2):
        tr, ti = yr[i+1], yi[i+1]
        yr[i+1] = yr[i]-tr; yi[i+1] = yi[i]-ti
        yr[i] = yr[i]+tr; yi[i] = yi[i]+ti
    d, g, k, h = 2, 4, 4096, 16381
    while k > 0:
        i = 0
        while i < h:
            tr, ti = yr[i+d], yi[i+d]
            yr[i+d] = yr[i]-tr; yi[i+d] = yi[i]-ti
            yr[i] = yr[i]+tr; yi[i] = yi[i]+ti
            i += g
        m = 1; j = k
        while j < 8192:
            c = cos_[j]; s = sin_[j]
            i = m
            while i < m + h:
                tr = yr[i+d]*c - yi[i+d]*s
                ti = yi[i+d]*c + yr[i+d]*s
                yr[i+d] = yr[i]-tr; yi[i+d] = yi[i]-ti
                yr[i] = yr[i]+tr; yi[i] = yi[i]+ti
                i += g
            m += 1; j = m*k
        k //= 2; d = g; g *= 2; h -= d
    if scale:
        yr = [v*6.103515625e-05 for v in yr]; yi = [v*6.103515625e-05 for v in yi]
    return list(zip(yr, yi))

def ifft(X, T):
    cos_, sin_, isin, wwc, dcv0 = T
    by = []
    for k in range(6000):
        wr, wi = wwc[k+5999]; xr, xi = X[k]
        by.append((xr*wr + xi*wi, xi*wr - xr*wi))
    fv = r2(by, cos_, sin_)
    bfv = [(dcv0[k][0]*fv[k][0] - dcv0[k][1]*fv[k][1], dcv0[k][0]*fv[k][1] + fv[k][0]*dcv0[k][1]) for k in range(N)]
    fv = r2(bfv, cos_, isin, True)
    z = []
    for k in range(6000):
        wr, wi = wwc[k+5999]; vr, vi = fv[k+5999]
        qr = vr*wr + vi*wi; qi = vi*wr - vr*wi
        if qi == 0.0: z.append((qr/6000.0, 0.0))
        elif qr == 0.0: z.append((0.0, qi/6000.0))
        else: z.append((qr/6000.0, qi/6000.0))
    return z

def simulate(V_mph, Cd, width_in, heights_in, seed):
    n = len(heights_in)
    h = [x*0.0254 for x in heights_in]
    w = width_in*0.0254; V = V_mph*0.44704
    z = list(h)
    for k in range(1, n): z[k] = z[k-1] + z[k]
    z0, b, alpha = 0.02, 0.65, 0.15384615384615385
    U = [powd(zk/10.0, alpha)*(V*b) for zk in z]
    lam = math.log(10.0/z0)
    st = randn_seed(seed)
    X = []
    for _ in range(6000*n):
        v, st = normal(st); X.append(v)
    col = lambda c: X[3000*c:3000*(c+1)]
    imf = math.sqrt(0.5)
    phi = [[(0.7071067811865476*col(2*k)[m], imf*col(2*k+1)[m]) for k in range(n)] for m in range(3000)]
    K = powd(((V*b)*0.4)/lam, 2.0)*200.0
    Q = []
    for m in range(3000):
        f = (float(m+1)/6000.0)*10.0
        S = []
        for k in range(n):
            p = (z[k]*K)/U[k]; x = ((50.0*f)*z[k])/U[k]; d = powd(x+1.0, 1.6666666666666667)
            S.append(p/d)
        M = [[0.0]*n for _ in range(n)]
        for k in range(n): M[k][k] = S[k]
        for j in range(n):
            for i in range(j+1, n):
                g = math.sqrt(M[i][i]*M[j][j])
                c = math.exp((abs(z[j]-z[i])*(f*-10.0))/((U[i]+U[j])*0.5))
                M[j][i] = (c*g)*0.999
        D = [M[k][k] for k in range(n)]
        M = [[(M[r][c] + M[c][r]) - (D[r] if r == c else 0.0) for c in range(n)] for r in range(n)]
        J = n
        for j in range(n):
            s = 0.0
            for k in range(j): s = s + M[k][j]*M[k][j]
            p = M[j][j] - s
            if not (p > 0.0):
                M[j][j] = p; J = j; break
            r = math.sqrt(p); M[j][j] = r
            if j < n-1:
                if j > 0:
                    for c in range(j+1, n):
                        s = 0.0
                        for k in range(j): s = s + M[k][c]*M[k][j]
                        M[j][c] = M[j][c] - s
                inv = 1.0/r
                for c in range(j+1, n): M[j][c] = M[j][c]*inv
        for r in range(J):
            for c in range(r): M[r][c] = 0.0
        row = []
        for r in range(n):
            sr = 0.0; si = 0.0
            for c in range(n):
                L = M[c][r]
                sr = sr + L*phi[m][c][0]; si = si + L*phi[m][c][1]
            row.append((173.20508075688775*sr, 173.20508075688775*si))
        Q.append(row)
    cos_, sin_, isin = tables(); wwc = chirp(); dcv0 = r2(wwc, cos_, sin_)
    T = (cos_, sin_, isin, wwc, dcv0)
    forces = []
    for k in range(n):
        Y = [(0.0, 0.0)]*6000
        for j in range(1, 3000): Y[j] = Q[j-1][k]
        Y[3000] = (hypot(Q[2999][k][0], Q[2999][k][1]), 0.0)
        for j in range(1, 3000): Y[6000-j] = (Q[j-1][k][0], -Q[j-1][k][1])
        y = ifft(Y, T)
        ck = 1.226*U[k]
        forces.append([(((ck*y[a][0])*Cd)*h[k])*w for a in range(6000)])
    return forces


INCHES_PER_UNIT = {"ft": 12.0, "m": 39.37007874015748, "in": 1.0}


def check(ventrix, bim_path, workdir):
    """Runs Ventrix on the building and compares every force and pressure
    range with the model computed here; returns a list of mismatches."""
    event_path = os.path.join(workdir, "EVENT.json")
    subprocess.run([ventrix, "--filenameBIM", bim_path, "--filenameEVENT", event_path],
                   check=True, stderr=subprocess.DEVNULL)
    bim = json.load(open(bim_path))
    built = json.load(open(event_path))["Events"][0]
    gi = bim["GeneralInformation"]
    factor = INCHES_PER_UNIT[gi["units"]["length"]]
    n = gi["stories"]
    height = gi["height"]*factor
    width = gi["width"]*factor
    story = height/n
    event = bim["Events"][0]
    forces = simulate(event["windSpeed"], event["dragCoefficient"], width, [story]*n, 50.0)
    problems = []
    for k in range(n):
        kips = [x/4448.22 for x in forces[k]]
        data = built["timeSeries"][k]["data"]
        wrong = [a for a in range(6000) if data[a] != kips[a]]
        if wrong:
            a = wrong[0]
            problems.append(f"floor {k+1}: {len(wrong)} forces differ, first at step {a}: "
                            f"{data[a]!r} instead of {kips[a]!r}")
        low = high = 0.0
        for x in kips:
            p = x/(story*width)
            high = p if p > high else high
            low = p if p < low else low
        if built["pressure"][k]["pressure"] != [low, high]:
            problems.append(f"floor {k+1}: pressure range {built['pressure'][k]['pressure']} "
                            f"instead of {[low, high]}")
    return problems


if __name__ == "__main__":
    ventrix = sys.argv[1]
    failed = 0
    for bim_path in sys.argv[2:]:
        with tempfile.TemporaryDirectory() as workdir:
            problems = check(ventrix, bim_path, workdir)
        print(f"{bim_path}: {'agrees to the last bit' if not problems else 'DIFFERS'}")
        for line in problems:
            print("  " + line)
        failed += bool(problems)
    sys.exit(1 if failed else 0)
